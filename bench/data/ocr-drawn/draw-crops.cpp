// Draws the crops of this folder: texts of our own, drawn by Qt in the Noto CJK and DejaVu
// fonts as a list view or a text view shows them (dark on white, anti-aliased, full hinting),
// with NAME.txt (the lines in reading order, a tab between the cells of a row) and crops.txt.
// Not part of the build:
//   g++ -std=c++20 -fPIC -Itests bench/data/ocr-drawn/draw-crops.cpp \
//       $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw-crops
//   QT_QPA_PLATFORM=offscreen /tmp/draw-crops bench/data/ocr-drawn
#include "support/RenderedRows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

namespace {

using vistrel::test::renderedRows;
using vistrel::test::rowsOf;
using Rows = QList<QStringList>;

// Sets the order in which main writes the cells to NAME.txt; the picture is drawn from the same
// rows either way.
enum class Reading { rows, columns };

// One picture to draw and the text expected from it. The strings are literals, so the pointers
// stay valid for the whole run.
struct Crop {
    // The base name of the .png and .txt files. It must be unique, or a later crop overwrites an
    // earlier one, and plain ASCII without spaces, as a space ends it in crops.txt.
    const char *name;
    // UTF-8, with "|" between the cells of a row and a newline after each row, so neither can be
    // part of a cell.
    const char *text;
    // Must be installed: Qt quietly takes another font for a missing family, and the picture would
    // then differ from the one meant.
    const char *family;
    int pixelSize;
    const char *language; // the command's
    // A table reads row by row (cells apart by tabs); views and columns one after another.
    Reading reading;
};

// Shared by the 16 and 12 pixel crops, which therefore differ in size alone. No line has a "|", so
// every message is a row of one cell.
const char *kSimplifiedMessages =
    "无法打开书签文件，请检查权限设置\n正在下载更新，请稍候\n已将选定的项目移动到回收站\n"
    "网络连接已断开，正在重新连接\n这个文件夹里没有可显示的内容\n保存设置时发生错误\n"
    "请输入新的用户名和密码\n找不到指定的打印机\n书签列表为空\n是否要关闭所有标签页？\n";
const char *kTraditionalMessages =
    "無法開啟書籤檔案，請檢查權限設定\n正在下載更新，請稍候\n已將選定的項目移到資源回收筒\n"
    "網路連線已中斷，正在重新連線\n這個資料夾裡沒有可顯示的內容\n儲存設定時發生錯誤\n"
    "請輸入新的使用者名稱和密碼\n找不到指定的印表機\n書籤清單是空的\n是否要關閉所有分頁？\n";

// main handles the entries in this order, and a new crop needs nothing but an entry here. In the
// column crops the source lines run across the views: the first line of en-3cols-16px holds the
// opening lines of three separate stories, and each story continues in the same cell of the next
// line.
const Crop kCrops[] = {
    {"en-3cols-16px",
     "The river town woke slowly that morning.|By noon the market was full of voices.|In the "
     "evening the wind changed again.\n"
     "Fishermen carried their nets down to the|Farmers from the hills had brought apples,|Clouds "
     "came in from the sea and the first\n"
     "water while the baker opened his shutters|cheese and honey, and the stalls stood so|drops "
     "of rain fell on the dusty roofs.\n"
     "and set the first loaves on the counter.|close together that buyers had to "
     "turn|Shopkeepers pulled in their awnings and\n"
     "Children ran along the narrow streets,|sideways to pass. A musician played near|the "
     "streets emptied one after another.\n"
     "calling to each other across the square,|the fountain, and a small crowd gathered|Only the "
     "lamps of the inn stayed bright,\n"
     "and the old clock above the town hall|to listen while the pigeons waited for|where "
     "travellers sat by the fire telling\n"
     "struck seven as the ferry left the pier.|crumbs beneath the wooden benches there.|stories "
     "of the roads they had crossed.\n",
     "DejaVu Serif", 16, "eng", Reading::columns},
    {"ko-en-views-14px",
     "파일을 열 수 없습니다|Cannot open the file\n설정을 저장했습니다|Settings were saved\n"
     "네트워크 연결이 끊어졌습니다|The network connection was lost\n다시 시도하십시오|Please try "
     "again\n업데이트를 다운로드하는 중|Downloading the update\n폴더가 비어 있습니다|The folder is "
     "empty\n",
     "Noto Sans CJK KR", 14, "kor+eng", Reading::columns},
    {"ja-ko-views-14px",
     "ファイルを開けません|파일을 열 수 없습니다\n設定を保存しました|설정을 저장했습니다\n"
     "ネットワーク接続が切断されました|네트워크 연결이 끊어졌습니다\nもう一度お試しください|다시 "
     "시도하십시오\n更新をダウンロードしています|업데이트를 다운로드하는 "
     "중\nフォルダーは空です|폴더가 "
     "비어 있습니다\n",
     "Noto Sans CJK JP", 14, "jpn+kor", Reading::columns},
    {"ko-table-14px",
     "cym|cy|웨일스어\ndan|da|덴마크어\ndeu|de|독일어\nell|el|그리스어\nspa|es|스페인어\n"
     "est|et|에스토니아어\nfin|fi|핀란드어\nfra|fr|프랑스어\ngle|ga|아일랜드어\nhun|hu|헝가리어\n"
     "ita|it|이탈리아어\nlav|lv|라트비아어\n",
     "Noto Sans CJK KR", 14, "kor", Reading::rows},
    {"ja-latin-14px",
     "%s: ファイルを開けません\n子プロセスが終了コード %d で終了しました\nログファイル log %s "
     "を作成しました\nしばらくお待ちください\nサーバー host %s に接続しています\n設定 config "
     "を保存しました\n",
     "Noto Sans CJK JP", 14, "jpn", Reading::rows},
    {"tc-table-14px",
     "AT|040|奧地利\nBE|056|比利時\nBG|100|保加利亞\nHR|191|克羅埃西亞\nCZ|203|捷克\nDK|208|丹麥\n"
     "EE|233|愛沙尼亞\nFI|246|芬蘭\nFR|250|法國\nDE|276|德國\nGR|300|希臘\nHU|348|匈牙利\n"
     "IS|352|冰島\nIE|372|愛爾蘭\nIT|380|義大利\nLV|428|拉脫維亞\nLT|440|立陶宛\nLU|442|盧森堡\n",
     "Noto Sans CJK TC", 14, "chi_tra", Reading::rows},
    {"tc-langs-13px",
     "ka|geo|喬治亞文\nhy|arm|亞美尼亞文\nel|gre|現代希臘文\nhe|heb|希伯來文\nhu|hun|匈牙利文\n"
     "is|ice|冰島文\nga|gle|愛爾蘭文\nlv|lav|拉脫維亞文\nlt|lit|立陶宛文\nmk|mac|馬其頓文\n"
     "mn|mon|蒙古文\nne|nep|尼泊爾文\nno|nor|挪威文\nfa|per|波斯文\npl|pol|波蘭文\n"
     "ro|rum|羅馬尼亞文\n",
     "Noto Sans CJK TC", 13, "chi_tra", Reading::rows},
    {"sc-table-14px",
     "AT|040|奥地利\nBE|056|比利时\nBG|100|保加利亚\nHR|191|克罗地亚\nCZ|203|捷克\nDK|208|丹麦\n"
     "EE|233|爱沙尼亚\nFI|246|芬兰\nFR|250|法国\nDE|276|德国\nGR|300|希腊\nHU|348|匈牙利\n"
     "IS|352|冰岛\nIE|372|爱尔兰\nIT|380|意大利\nLV|428|拉脱维亚\nLT|440|立陶宛\nLU|442|卢森堡\n",
     "Noto Sans CJK SC", 14, "chi_sim", Reading::rows},
    {"sc-msgs-16px", kSimplifiedMessages, "Noto Sans CJK SC", 16, "chi_sim", Reading::rows},
    {"sc-msgs-12px", kSimplifiedMessages, "Noto Sans CJK SC", 12, "chi_sim", Reading::rows},
    {"tc-msgs-16px", kTraditionalMessages, "Noto Sans CJK TC", 16, "chi_tra", Reading::rows},
    {"tc-msgs-12px", kTraditionalMessages, "Noto Sans CJK TC", 12, "chi_tra", Reading::rows},
};

} // namespace

// Exits with 2 when no folder is given and with 1 when a text file cannot be opened for writing.
// The application object comes first because drawing text needs Qt's fonts.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts an existing folder. If it fails, opening
    // crops.txt below fails as well and ends the run.
    QDir().mkpath(folder);
    // Opening for writing empties the old list, so crops.txt holds just the entries of this run.
    QFile list(folder + QStringLiteral("/crops.txt"));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    for (const Crop &crop : kCrops) {
        const Rows rows = rowsOf(crop.text);
        const QString base = folder + QLatin1Char('/') + QString::fromLatin1(crop.name);
        // save picks the PNG format from the file's suffix.
        renderedRows(rows, QString::fromLatin1(crop.family), crop.pixelSize)
            .save(base + QStringLiteral(".png"));
        QStringList lines;
        if (crop.reading == Reading::rows) {
            // A table row becomes one line: "cym|cy|웨일스어" is written with tabs in place of the
            // bars.
            for (const QStringList &row : rows)
                lines.append(row.join(QLatin1Char('\t')));
        } else {
            // Walks down one column before starting the next: the six rows of ko-en-views-14px
            // give six Korean lines, then six English ones. The first row sets the number of
            // columns, so it must be the longest, and a crop needs at least one row, because
            // front() on an empty list is undefined.
            for (qsizetype column = 0; column < rows.front().size(); ++column) {
                // value() returns an empty string for a row that is too short, where at() would
                // assert, so such a row adds an empty line.
                for (const QStringList &row : rows)
                    lines.append(row.value(column));
            }
        }
        QFile shown(base + QStringLiteral(".txt"));
        if (!shown.open(QIODevice::WriteOnly))
            return 1;
        // join puts newlines only between the lines; the extra one ends the last.
        shown.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // Adds a line such as "ko-en-views-14px kor+eng". This comes last in the round, so a crop
        // whose text file could not be opened is not listed.
        list.write(QStringLiteral("%1 %2\n")
                       .arg(QString::fromLatin1(crop.name), QString::fromLatin1(crop.language))
                       .toUtf8());
    }
    return 0;
}
