// Recognition of a 1280 × 800 screenshot of an interface in Chinese and English: the time of
// one recognition with warm engines, and the character error rate against the drawn text.
//
// Side by side with the tesseract command line: the screens of a real program in
// tests/platform/data (zenity at 14–16 px), read by our recognizer with the five languages of
// the text-recognition window (it chooses the script itself) and by
// `OMP_THREAD_LIMIT=1 tesseract crop.png - -l <the right language>`, which also loads its
// model each time. The two take turns, so that both meet the same load of the machine.
// `BM_SideBySide` recognizes with warm engines, after a crop of the same script
// (`/sameScript`) or of another one (`/otherScript`; the outcome must not differ); it
// reports the medians as `ours_ms` and `command_ms`, ours over the command's as `ratio`,
// and the character error rate of both against the shown lines (`CER_percent`,
// `command_CER_percent`; lines cut by the crop's bottom count as missed by both).
// `BM_FirstAfterStart` is the first recognition of a recognizer that has made no engine yet.
// `BM_EnginesReleased` shows the memory that idle engines hold and that letting them go
// returns. Goals: a warm recognition at most 1.3 times the command, the first one after
// start at most twice.
//
// Measured on the 8-core build machine (single-threaded engines; medians of 5), ratio to the
// command, quiet (load 4–8, same-script warm runs and first runs) and while seven other
// builds and test runs shared it (load 20–30, every case):
//
//   crop                              warm, same script   warm, other script   first after start
//                                      quiet    busy             busy           quiet    busy
//   Chinese 14 px, 27 lines (apt)      1.21     1.25             1.07           1.37     1.46
//   Japanese 14 px, 27 lines (apt)     0.82     0.73             0.68           1.23     1.40
//   two columns, 60 lines (eng)        1.20     1.34               —            1.38     1.60
//   Simplified 16 px, 12 lines (tar)   0.77     0.74             0.78             —        —
//   Traditional 14 px, 12 lines (tar)  0.61     0.55             0.57           0.82     0.84
//
// (The command's time includes loading its model, about 0.3 s on a quiet machine. Ours: the
// sample read by the script groups side by side, the groups whose engines are not made yet
// two at a time, those that can no longer change the choice cancelled; the image read by the
// chosen model, the Chinese one without the English one, and lines read again whole or, with
// Latin letters, with the English model. Before, at load 40–50, one run of ours: first
// Japanese 2.56×, first two-column page 1.77×; the Chinese crops after a Traditional one read
// in Traditional characters. The two-column page spends about a fifth of its time reading
// lines again whole.)
//
// Memory after recognitions of Chinese, Japanese and English: rss_warm_MB 404, and 220 once
// the idle engines are let go (as after the quiet time of 60 s): about 180 MB.
#include "platform/TesseractRecognizer.h"
#include "support/BenchMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace vistrel;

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
// left over count as insertions. Spaces are not counted.
double characterErrorRate(const QStringList &drawn, const QList<RecognizedLine> &read)
{
    std::vector<QList<uint>> recognized;
    for (const RecognizedLine &line : read)
        recognized.push_back(letters(line.text));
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

void BM_RecognizeInterfaceScreenshot(benchmark::State &state)
{
    static const Drawn drawn = screenshot();
    static TesseractRecognizer recognizer;
    const QStringList languages{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                QStringLiteral("ko-KR")};
    // The engines are made once, as the program does ahead of the first recognition.
    Recognition result = recognizer.recognize(drawn.image, languages);
    for (auto _ : state) {
        result = recognizer.recognize(drawn.image, languages);
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = double(result.lines.size());
    if (qEnvironmentVariableIsSet("VISTREL_BENCH_SHOW")) {
        for (const RecognizedLine &line : result.lines)
            qInfo("%s", qPrintable(line.text));
    }
    state.counters["CER_percent"] = 100 * characterErrorRate(drawn.lines, result.lines);
}
BENCHMARK(BM_RecognizeInterfaceScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Crop {
    const char *name;     // in tests/platform/data
    const char *language; // for the command line
    int other;            // the crop of another script read before it
};

const Crop kCrops[] = {
    {"zenity-chinese-14px", "chi_sim", 1},     {"zenity-japanese-14px", "jpn", 2},
    {"zenity-two-columns", "eng", 0},          {"zenity-simplified-16px", "chi_sim", 4},
    {"zenity-traditional-14px", "chi_tra", 3},
};

QString cropPath(const Crop &crop)
{
    return QStringLiteral(VISTREL_SOURCE_DIR "/tests/platform/data/") +
           QString::fromLatin1(crop.name) + QStringLiteral(".png");
}

// The text-recognition window's languages.
const QStringList kWindowLanguages{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                   QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                   QStringLiteral("ko-KR")};

// One run of the tesseract command on a crop: its time in ms and the lines it printed.
struct CommandRun {
    double ms = 0;
    QList<RecognizedLine> lines;
};

CommandRun runCommand(const Crop &crop)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("tesseract"),
                  {cropPath(crop), QStringLiteral("-"), QStringLiteral("-l"),
                   QString::fromLatin1(crop.language)});
    process.waitForFinished(60000);
    CommandRun run;
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    for (const QString &text : QString::fromUtf8(process.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        RecognizedLine line;
        line.text = text.trimmed();
        if (!line.text.isEmpty())
            run.lines.append(line);
    }
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The lines a crop shows (those below its bottom edge count as missed by both sides).
QStringList shownLines(const Crop &crop)
{
    QFile file(QStringLiteral(VISTREL_SOURCE_DIR "/tests/platform/data/") +
               QString::fromLatin1(crop.name) + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Ours and the command take turns, so that both meet the same load of the machine; the
// figures are the medians.
void BM_SideBySide(benchmark::State &state, int index, bool sameScript)
{
    static TesseractRecognizer recognizer;
    const Crop &crop = kCrops[index];
    const QImage image(cropPath(crop));
    const QImage other(cropPath(kCrops[crop.other]));
    // Every engine warm.
    for (const Crop &each : kCrops)
        recognizer.recognize(QImage(cropPath(each)), kWindowLanguages);
    Recognition result;
    CommandRun command;
    std::vector<double> ours;
    std::vector<double> commands;
    for (auto _ : state) {
        recognizer.recognize(sameScript ? image : other, kWindowLanguages);
        QElapsedTimer clock;
        clock.start();
        result = recognizer.recognize(image, kWindowLanguages);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        ours.push_back(seconds * 1000);
        benchmark::DoNotOptimize(result);
        command = runCommand(crop);
        commands.push_back(command.ms);
    }
    const QStringList shown = shownLines(crop);
    state.counters["lines"] = double(result.lines.size());
    state.counters["command_ms"] = median(commands);
    state.counters["ours_ms"] = median(ours);
    state.counters["ratio"] = median(ours) / median(commands);
    state.counters["CER_percent"] = 100 * characterErrorRate(shown, result.lines);
    state.counters["command_CER_percent"] = 100 * characterErrorRate(shown, command.lines);
}
BENCHMARK_CAPTURE(BM_SideBySide, chinese / sameScript, 0, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, chinese / otherScript, 0, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, japanese / sameScript, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, japanese / otherScript, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, twoColumns / sameScript, 2, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, simplified16 / sameScript, 3, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, simplified16 / otherScript, 3, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, traditional14 / sameScript, 4, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SideBySide, traditional14 / otherScript, 4, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The first recognition after start: no engine made yet (the command makes its one each
// time). Each iteration starts a recognizer of its own.
void BM_FirstAfterStart(benchmark::State &state, int index)
{
    const Crop &crop = kCrops[index];
    const QImage image(cropPath(crop));
    Recognition result;
    std::vector<double> ours;
    std::vector<double> commands;
    for (auto _ : state) {
        TesseractRecognizer recognizer;
        QElapsedTimer clock;
        clock.start();
        result = recognizer.recognize(image, kWindowLanguages);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        ours.push_back(seconds * 1000);
        benchmark::DoNotOptimize(result);
        commands.push_back(runCommand(crop).ms);
    }
    state.counters["lines"] = double(result.lines.size());
    state.counters["command_ms"] = median(commands);
    state.counters["ours_ms"] = median(ours);
    state.counters["ratio"] = median(ours) / median(commands);
}
BENCHMARK_CAPTURE(BM_FirstAfterStart, chinese, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstAfterStart, japanese, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstAfterStart, twoColumns, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstAfterStart, traditional14, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

void BM_EnginesReleased(benchmark::State &state)
{
    double warm = 0;
    double released = 0;
    for (auto _ : state) {
        TesseractRecognizer recognizer;
        for (const Crop &crop : kCrops)
            recognizer.recognize(QImage(cropPath(crop)), kWindowLanguages);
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
    return vistrel::bench::runPaintingBenchmarks(argc, argv);
}
