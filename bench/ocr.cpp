// Text recognition of real screen text beside the Tesseract command line: time and errors.
//
// The crops are messages of installed Debian catalogues shown in zenity's GTK text view on
// Xvfb and cut around the ink as a user's selection takes them (bench/data/ocr, made by
// make-crops.sh there; bench/ocr.md tells how and holds the figures). The folder's crops.txt
// lists them, one a line: NAME, the command's language (two for a crop of two scripts,
// "jpn+eng") and optionally the crop read before it in afterOther; NAME.png comes with
// NAME.txt, the lines shown in reading order. New crops are measured by adding them there, no
// rebuild needed. The set covers two views side by side (of one script, and Japanese beside
// English), a window's frame and title bar in the crop, margins of 2–4 px, English at 9, 11
// and 16 pt, Chinese with Latin words, Simplified at 12, 14 and 16 px, Traditional, Japanese
// and Korean, and a table of codes, numbers and names (its rows, cells apart by tabs;
// make-table-crops.sh).
//
// Ours is what the text-recognition window shows and copies (readText, the road the window
// takes from pixels to text: the program's recognizer with the window's languages in the order
// the windows weigh them on this desktop, run with LANGUAGE=zh_TW for a desktop in Taiwan; it
// chooses the script itself), on the crop as a 32-bit image as a selection hands it over. The
// command is `OMP_THREAD_LIMIT=1 tesseract crop.png - -l LANG` with the crop's own language; it
// loads its model each time. Ours and the command take turns, so that both meet the same load of
// the machine, and the figures are medians:
//   warm/NAME        engines warm, after a recognition of the same crop
//   afterOther/NAME  engines warm, after a crop of another script (the outcome must not differ)
//   first/NAME       a recognizer that has made no engine yet (as right after start)
// Counters: ours_ms, command_ms, ratio (ours over the command's), CER_percent and
// command_CER_percent (character errors against NAME.txt, spaces not counted), lines (of the
// text copied) and empty_lines (those between paragraphs, beyond NAME.txt's own), and the
// processor time of both: ours_cpu_ms (every thread of this process while ours reads; engines
// still being made in the background once the text is back are not counted), command_cpu_ms
// and cpu_ratio, which the wall-time ratio comes near once every core is busy. At the
// end a table of every crop goes to standard error. Goals: warm at most 1.3 times the
// command, the first after start at most twice.
//
// Also: BM_RecognizeInterfaceScreenshot, a drawn 1280 × 800 settings window in Chinese and
// English (warm time and CER), and BM_EnginesReleased, the memory idle engines hold and give
// back when they are let go.
//
// VISTREL_OCR_CROPS=DIR reads the crops (and crops.txt) from DIR instead; VISTREL_OCR_RUNS=N
// takes the medians of N runs instead of 5; VISTREL_BENCH_SHOW=1 prints what both read.
#include "core/AppLanguage.h"
#include "ocr/TextRecognition.h"
#include "platform/TesseractRecognizer.h"
#include "support/BenchMain.h"
#include "support/ProcStatus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>

using namespace vistrel;
using vistrel::bench::residentMB;

namespace {

struct Drawn {
    QImage image;
    QStringList lines; // every text drawn, one entry per run of text
};

// A settings-like window: title bar, menu bar, a sidebar list, a content pane with labels,
// a paragraph and buttons, and a status bar. Text at 13–15 px as desktops draw it.
Drawn screenshot()
{
    Drawn drawn;
    drawn.image = QImage(1280, 800, QImage::Format_RGB32);
    drawn.image.fill(QColor(246, 246, 248));
    QPainter p(&drawn.image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto text = [&](int x, int y, const QString &s, int px, QColor color = QColor(32, 32, 36),
                          bool bold = false) {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(px);
        font.setBold(bold);
        p.setFont(font);
        p.setPen(color);
        p.drawText(x, y, s);
        drawn.lines.append(s);
    };
    p.fillRect(0, 0, 1280, 36, QColor(222, 224, 230));
    text(520, 24, QStringLiteral("Vistrel 设置 - Preferences"), 14, QColor(40, 40, 48), true);
    p.fillRect(0, 36, 1280, 30, QColor(236, 237, 241));
    text(16, 57, QStringLiteral("文件  编辑  视图  工具  帮助  File  Edit  View  Help"), 14);
    p.fillRect(0, 66, 240, 700, QColor(229, 231, 236));
    p.fillRect(240, 66, 1, 700, QColor(200, 202, 208));
    const QStringList sidebar{QStringLiteral("常规 General"), QStringLiteral("快捷键 Shortcuts"),
                              QStringLiteral("截图 Capture"), QStringLiteral("录屏 Recording"),
                              QStringLiteral("识别文字 OCR"), QStringLiteral("翻译 Translate"),
                              QStringLiteral("AI 美化"),      QStringLiteral("关于 About")};
    for (int i = 0; i < sidebar.size(); ++i)
        text(24, 104 + i * 40, sidebar[i], 14);
    const QStringList content{
        QStringLiteral("截图保存位置：桌面"),
        QStringLiteral("Save screenshots to the Desktop folder"),
        QStringLiteral("图片格式 PNG，压缩级别 6"),
        QStringLiteral("Copy the image to the clipboard after each capture"),
        QStringLiteral("截图后自动复制到剪贴板，并显示提示"),
        QStringLiteral("Show the magnifier while selecting a region"),
        QStringLiteral("选区时显示放大镜和像素颜色"),
        QStringLiteral("Remember the last region for quick captures"),
        QStringLiteral("开机时自动启动 Vistrel"),
        QStringLiteral("Language: Simplified Chinese, English, Japanese"),
        QStringLiteral("识别文字时优先使用中文和英文"),
        QStringLiteral("Translation runs offline on this computer"),
    };
    for (int i = 0; i < content.size(); ++i)
        text(280, 110 + i * 38, content[i], i % 2 ? 13 : 15);
    const QStringList buttons{QStringLiteral("恢复默认"), QStringLiteral("Cancel"),
                              QStringLiteral("确定 OK")};
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect button(860 + i * 130, 690, 110, 32);
        p.setPen(QColor(180, 182, 190));
        p.setBrush(Qt::white);
        p.drawRoundedRect(button, 5, 5);
        text(button.x() + 18, button.y() + 21, buttons[i], 14);
    }
    p.fillRect(0, 766, 1280, 34, QColor(230, 232, 236));
    text(16, 788, QStringLiteral("就绪 Ready · 共 12 项设置"), 13, QColor(80, 80, 90));
    return drawn;
}

QList<uint> letters(const QString &s)
{
    QList<uint> out;
    for (uint c : s.toUcs4()) {
        if (!QChar::isSpace(c))
            out.append(c);
    }
    return out;
}

int editDistance(const QList<uint> &a, const QList<uint> &b)
{
    std::vector<int> row(size_t(b.size() + 1));
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min(
                {above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Errors over the drawn characters. Each drawn text is matched with the recognized line
// closest to it (the engine may order side-by-side columns either way); recognized lines
// left over count as insertions. Spaces (and so empty lines) are not counted.
double characterErrorRate(const QStringList &drawn, const QStringList &read)
{
    std::vector<QList<uint>> recognized;
    for (const QString &line : read)
        recognized.push_back(letters(line));
    std::vector<bool> used(recognized.size(), false);
    long errors = 0;
    long total = 0;
    for (const QString &line : drawn) {
        const QList<uint> expected = letters(line);
        total += expected.size();
        int best = int(expected.size());
        size_t bestIndex = recognized.size();
        for (size_t i = 0; i < recognized.size(); ++i) {
            if (used[i])
                continue;
            const int d = editDistance(expected, recognized[i]);
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        if (bestIndex < recognized.size())
            used[bestIndex] = true;
        errors += best;
    }
    for (size_t i = 0; i < recognized.size(); ++i) {
        if (!used[i])
            errors += recognized[i].size();
    }
    return total ? double(errors) / double(total) : 0;
}

// What the text-recognition window shows and copies of the image on this desktop.
RecognizedText readAsTheWindowDoes(TesseractRecognizer &recognizer, const QImage &image)
{
    return readText(recognizer, image, ocrLanguages(), AppLanguages::systemLanguages());
}

void BM_RecognizeInterfaceScreenshot(benchmark::State &state)
{
    static const Drawn drawn = screenshot();
    static TesseractRecognizer recognizer;
    // The engines are made once, as the program does ahead of the first recognition.
    RecognizedText result = readAsTheWindowDoes(recognizer, drawn.image);
    for (auto _ : state) {
        result = readAsTheWindowDoes(recognizer, drawn.image);
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = double(result.lines.size());
    if (qEnvironmentVariableIsSet("VISTREL_BENCH_SHOW")) {
        for (const QString &line : result.lines)
            qInfo("%s", qPrintable(line));
    }
    state.counters["CER_percent"] = 100 * characterErrorRate(drawn.lines, result.lines);
}
BENCHMARK(BM_RecognizeInterfaceScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

// A crop of the folder's manifest (crops.txt): NAME.png and NAME.txt in the crops' folder, the
// command's language ("jpn+eng" for a crop of two scripts), and the crop of another script
// read before it in afterOther.
struct Crop {
    std::string name;
    QString language;
    int other = 0;
};

QString cropsFolder()
{
    const QString chosen = qEnvironmentVariable("VISTREL_OCR_CROPS");
    return chosen.isEmpty() ? QStringLiteral(VISTREL_SOURCE_DIR "/bench/data/ocr") : chosen;
}

// The crops listed in the folder's crops.txt, one a line: NAME LANGUAGE [OTHER], where OTHER
// names the crop of another script read before it in afterOther; without it, the next crop
// of the list in another language is. Blank lines and lines from "#" on are left out.
std::vector<Crop> &crops()
{
    static std::vector<Crop> listed = [] {
        std::vector<Crop> found;
        std::vector<QString> others;
        QFile manifest(cropsFolder() + QStringLiteral("/crops.txt"));
        if (!manifest.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "no crops: %s is missing\n", qPrintable(manifest.fileName()));
            return found;
        }
        for (const QString &line : QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'))) {
            const QStringList fields =
                line.section(QLatin1Char('#'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 2)
                continue;
            found.push_back({fields[0].toStdString(), fields[1], -1});
            others.push_back(fields.value(2));
        }
        const auto script = [](const QString &language) {
            return language.section(QLatin1Char('+'), 0, 0);
        };
        for (size_t i = 0; i < found.size(); ++i) {
            for (size_t step = 1; step < found.size() && found[i].other < 0; ++step) {
                const size_t j = (i + step) % found.size();
                if (others[i].isEmpty() ? script(found[j].language) != script(found[i].language)
                                        : found[j].name == others[i].toStdString())
                    found[i].other = int(j);
            }
            if (found[i].other < 0)
                found[i].other = int(i);
        }
        return found;
    }();
    return listed;
}

QString cropPath(const Crop &crop, const char *suffix)
{
    return cropsFolder() + QLatin1Char('/') + QString::fromStdString(crop.name) +
           QString::fromLatin1(suffix);
}

// The crop as a selection hands it over: 32-bit, whatever the file holds.
QImage cropImage(const Crop &crop)
{
    return QImage(cropPath(crop, ".png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The lines shown, in reading order; an empty line where the crop shows one between two
// paragraphs.
QStringList shownLines(const Crop &crop)
{
    QFile file(cropPath(crop, ".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// One run of the tesseract command on a crop: its time in ms and the lines it printed.
struct CommandRun {
    double ms = 0;
    double cpuMs = 0;
    QStringList lines;
};

// The processor time used so far, in milliseconds: by every thread of this process, or by the
// children it has waited for (the command).
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &time) {
        return double(time.tv_sec) * 1000 + double(time.tv_usec) / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

CommandRun runCommand(const Crop &crop)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("tesseract"), {cropPath(crop, ".png"), QStringLiteral("-"),
                                                QStringLiteral("-l"), crop.language});
    process.waitForFinished(120000);
    CommandRun run;
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.cpuMs = cpuMs(RUSAGE_CHILDREN) - cpuBefore;
    for (const QString &text : QString::fromUtf8(process.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!text.trimmed().isEmpty())
            run.lines.append(text.trimmed());
    }
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

enum class Start { warm, afterOther, first };

// What each run found, for the table at the end.
struct Figures {
    double oursMs = 0;
    double commandMs = 0;
    double oursCpuMs = 0;
    double commandCpuMs = 0;
    double cer = 0;
    double commandCer = 0;
};
std::map<std::pair<int, Start>, Figures> &results()
{
    static std::map<std::pair<int, Start>, Figures> figures;
    return figures;
}

void show(const char *who, const QStringList &lines)
{
    if (!qEnvironmentVariableIsSet("VISTREL_BENCH_SHOW"))
        return;
    std::fprintf(stderr, "-- %s\n", who);
    for (const QString &line : lines)
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

qsizetype emptyLines(const QStringList &lines)
{
    return std::count_if(lines.begin(), lines.end(),
                         [](const QString &line) { return line.trimmed().isEmpty(); });
}

void BM_SideBySide(benchmark::State &state, int index, Start start)
{
    static TesseractRecognizer shared;
    const Crop &crop = crops()[size_t(index)];
    const QImage image = cropImage(crop);
    const QImage other = cropImage(crops()[size_t(crop.other)]);
    if (image.isNull()) {
        state.SkipWithError("the crop is missing");
        return;
    }
    if (start != Start::first) {
        // Every engine the two crops need is warm.
        readAsTheWindowDoes(shared, other);
        readAsTheWindowDoes(shared, image);
    }
    RecognizedText result;
    CommandRun command;
    std::vector<double> ours;
    std::vector<double> commands;
    std::vector<double> oursCpu;
    std::vector<double> commandsCpu;
    for (auto _ : state) {
        std::unique_ptr<TesseractRecognizer> fresh;
        if (start == Start::first)
            fresh = std::make_unique<TesseractRecognizer>();
        else
            readAsTheWindowDoes(shared, start == Start::warm ? image : other);
        TesseractRecognizer &recognizer = fresh ? *fresh : shared;
        const double cpuBefore = cpuMs(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        result = readAsTheWindowDoes(recognizer, image);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        oursCpu.push_back(cpuMs(RUSAGE_SELF) - cpuBefore);
        state.SetIterationTime(seconds);
        ours.push_back(seconds * 1000);
        benchmark::DoNotOptimize(result);
        command = runCommand(crop);
        commands.push_back(command.ms);
        commandsCpu.push_back(command.cpuMs);
    }
    const QStringList shown = shownLines(crop);
    Figures figures;
    figures.oursMs = median(ours);
    figures.commandMs = median(commands);
    figures.oursCpuMs = median(oursCpu);
    figures.commandCpuMs = median(commandsCpu);
    figures.cer = 100 * characterErrorRate(shown, result.lines);
    figures.commandCer = 100 * characterErrorRate(shown, command.lines);
    results()[{index, start}] = figures;
    state.counters["lines"] = double(result.lines.size());
    state.counters["empty_lines"] = double(emptyLines(result.lines) - emptyLines(shown));
    state.counters["ours_ms"] = figures.oursMs;
    state.counters["command_ms"] = figures.commandMs;
    state.counters["ratio"] = figures.oursMs / figures.commandMs;
    state.counters["ours_cpu_ms"] = figures.oursCpuMs;
    state.counters["command_cpu_ms"] = figures.commandCpuMs;
    state.counters["cpu_ratio"] = figures.oursCpuMs / figures.commandCpuMs;
    state.counters["CER_percent"] = figures.cer;
    state.counters["command_CER_percent"] = figures.commandCer;
    show("ours", result.lines);
    show("command", command.lines);
}

void registerCrops()
{
    bool given = false;
    const int asked = qEnvironmentVariableIntValue("VISTREL_OCR_RUNS", &given);
    const int runs = given && asked > 0 ? asked : 5;
    const std::pair<Start, const char *> starts[] = {
        {Start::warm, "warm"}, {Start::afterOther, "afterOther"}, {Start::first, "first"}};
    std::fprintf(
        stderr, "languages in the windows' order: %s\n",
        qPrintable(inUserOrder(ocrLanguages(), AppLanguages::systemLanguages()).join(u", ")));
    for (const auto &[start, word] : starts) {
        for (int i = 0; i < int(crops().size()); ++i) {
            const std::string name =
                std::string("BM_SideBySide/") + word + "/" + crops()[size_t(i)].name;
            benchmark::RegisterBenchmark(name.c_str(), BM_SideBySide, i, start)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(runs);
        }
    }
}

// One line per crop of what ran: ours warm and first against the command, and the errors.
void printTable()
{
    if (results().empty())
        return;
    const auto cell = [](int index, Start start, auto take) -> std::string {
        const auto found = results().find({index, start});
        if (found == results().end())
            return "—";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", take(found->second));
        return text;
    };
    std::fprintf(stderr, "\n| crop | ours warm ms | command ms | warm | after other | first | "
                         "CER ours %% | CER command %% |\n|---|---|---|---|---|---|---|---|\n");
    for (int i = 0; i < int(crops().size()); ++i) {
        Start any = Start::warm;
        bool ran = false;
        for (Start start : {Start::warm, Start::afterOther, Start::first}) {
            if (!ran && results().count({i, start})) {
                any = start;
                ran = true;
            }
        }
        if (!ran)
            continue;
        const auto ratio = [](const Figures &f) { return f.oursMs / f.commandMs; };
        std::fprintf(stderr, "| %s | %s | %s | %s | %s | %s | %s | %s |\n",
                     crops()[size_t(i)].name.c_str(),
                     cell(i, Start::warm, [](const Figures &f) { return f.oursMs; }).c_str(),
                     cell(i, any, [](const Figures &f) { return f.commandMs; }).c_str(),
                     cell(i, Start::warm, ratio).c_str(), cell(i, Start::afterOther, ratio).c_str(),
                     cell(i, Start::first, ratio).c_str(),
                     cell(i, any, [](const Figures &f) { return f.cer; }).c_str(),
                     cell(i, any, [](const Figures &f) { return f.commandCer; }).c_str());
    }
}

void BM_EnginesReleased(benchmark::State &state)
{
    double warm = 0;
    double released = 0;
    for (auto _ : state) {
        TesseractRecognizer recognizer;
        for (const Crop &crop : crops())
            readAsTheWindowDoes(recognizer, cropImage(crop));
        warm = residentMB();
        recognizer.releaseIdleEngines();
        released = residentMB();
    }
    state.counters["rss_warm_MB"] = warm;
    state.counters["rss_released_MB"] = released;
}
BENCHMARK(BM_EnginesReleased)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    const int status = vistrel::bench::runPaintingBenchmarks(argc, argv, registerCrops);
    printTable();
    return status;
}
