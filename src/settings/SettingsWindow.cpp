/*
 * Builds the settings window once, page by page, and writes changes to the preferences as they are
 * made, without an OK step. The constructor hands one Builder to the page methods in tab order;
 * the Builder creates the widgets, ties simple ones straight to a setter and fits each page to its
 * texts when the next one begins. Controls whose value needs rounding, background work or a
 * message report to the window's own slots instead. Closing the window commits what is still being
 * typed and ends shortcut recording; the object itself stays for the next show().
 */
#include "settings/SettingsWindow.h"

#include "core/AIKeyStore.h"
#include "core/AIProvider.h"
#include "core/AppLanguage.h"
#include "core/Background.h"
#include "core/ColorFormat.h"
#include "core/ExportFormat.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "core/OpenWith.h"
#include "core/Prefs.h"
#include "gfx/FlippedView.h"
#include "gfx/PlainText.h"
#include "hud/SymbolIcons.h"
#include "output/Toast.h"
#include "platform/Autostart.h"
#include "platform/Relaunch.h"
#include "platform/WindowActivation.h"
#include "settings/AIKeyWriter.h"
#include "settings/AISettingsFields.h"
#include "settings/AppChooser.h"
#include "settings/ColorWell.h"
#include "settings/DoubleSlider.h"
#include "settings/HotKeyRecorder.h"
#include "settings/PageFit.h"
#include "settings/SettingsRules.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolBar>

#include <functional>

namespace vistrel {

using namespace settings;

namespace {

// Set by show() and cleared by the destructor. Closing the window does neither, so the next show()
// brings back the same object with its pages as they were.
SettingsWindow *sharedWindow = nullptr;

// The default hooks start a new instance and quit this one; setRelaunchHooks() replaces both
// together. relaunch returns an error text, empty on success, and quit is called only after an
// empty one.
SettingsWindow::RelaunchHooks &relaunchHooks()
{
    static SettingsWindow::RelaunchHooks hooks{
        [] {
            return startRelaunch(QCoreApplication::applicationFilePath(),
                                 QCoreApplication::applicationPid());
        },
        [] { QCoreApplication::quit(); },
    };
    return hooks;
}

// A label that shortens a long text in the middle to fit its width (the save folder's path).
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel() { showPlain(this); }

    void setFullText(const QString &text)
    {
        // The label's own text is the shortened one, so the full path is kept apart: each resize
        // shortens it afresh, and a label that grows again shows more of it.
        fullText_ = text;
        setToolTip(plainToolTip(text));
        updateText();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        updateText();
    }

private:
    void updateText() { setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width())); }

    QString fullText_;
};

QColor secondaryTextColor(const QWidget *widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.5);
    return color;
}

// The texts of a pop-up's items, one per case.
template <typename T, typename Title> QStringList titlesOf(const QList<T> &cases, Title title)
{
    QStringList titles;
    for (const T &value : cases)
        titles << title(value);
    return titles;
}

// Built from the preferences at each call, so it has to be set again after the export format or
// the chosen program changes.
QString appButtonText()
{
    // The program that opens files of the chosen format.
    return menuTitle(
        LF(QStringLiteral("%@ 打开…"), {OpenWith::appNameFor(ExportFormat::current().mimeType())}));
}

} // namespace

// Places the controls of one page after another: frames are in the page's points from its
// top left; E widens the left column's labels for the longer English and Japanese texts.
struct SettingsWindow::Builder {
    SettingsWindow &owner;
    QToolBar *tabs;
    QActionGroup *tabGroup;
    int E = labelWidening(AppLanguages::current());
    FlippedView *page = nullptr;
    QList<QWidget *> columnLabels; // of the page being built
    // How far down the content reaches. The page methods set it by hand once their controls are
    // placed, and finish() turns it into the page's height.
    int y = 0;

    void begin(const QString &title, const SymbolName &symbol)
    {
        finish();
        page = new FlippedView(QRectF(0, 0, pageWidth, 100));
        page->setAccessibleName(title);
        columnLabels.clear();
        y = 20;
        // Read before the append, so page, stack entry and tab share one index, starting at 0.
        const int index = int(owner.pages_.size());
        owner.pages_.append(page);
        owner.stack_->addWidget(page);
        const QColor tint = owner.window_->palette().color(QPalette::WindowText);
        QAction *tab = tabs->addAction(SymbolIcons::icon(symbol, 20).icon(tint), menuTitle(title));
        tab->setCheckable(true);
        tab->setChecked(index == 0);
        tab->setToolTip(title);
        tabGroup->addAction(tab);
        // The window is captured, not the Builder, which is a local of the constructor and gone by
        // the first click.
        connect(tab, &QAction::triggered, &owner,
                [this_ = &owner, index] { this_->selectPage(index); });
    }

    // Fits the page's controls to their texts in the interface language (fonts here are
    // wider than the ones the page was laid out for) and sizes the page around them.
    void finish()
    {
        if (page) {
            y += fitPage(page, columnLabels);
            // right() is the last pixel inside, hence the 1; 34 is the right margin. A recorder at
            // 536, 150 wide, gives 685 + 1 + 34 = 720, just the normal page width; wider texts
            // make the page wider.
            const int contentRight = page->childrenRect().right() + 1 + 34;
            page->setFixedSize(std::max(pageWidth, contentRight), pageHeight(y));
        }
        page = nullptr;
    }

    template <typename W> W *place(W *widget, const QRect &frame, const char *name = nullptr)
    {
        // The page takes ownership, and the frame is read in its coordinates from here on. begin()
        // must have run, since without a page the widget would stay without a parent and an owner.
        widget->setParent(page);
        widget->setGeometry(frame);
        if (name)
            widget->setObjectName(QLatin1String(name));
        return widget;
    }

    QLabel *label(const QString &text, const QRect &frame, const char *name = nullptr)
    {
        return place(new QLabel(text), frame, name);
    }

    // A label of the left column: E wider than its base width.
    QLabel *leftLabel(const QString &text, int top, int baseWidth, const char *name)
    {
        QLabel *made = label(text, QRect(36, top, baseWidth + E, 18), name);
        // finish() lines up the controls beside the labels in this list; a label made with label()
        // alone only grows to its text.
        columnLabels.append(made);
        return made;
    }

    QLabel *note(const QString &text, const QRect &frame, int pixelSize)
    {
        QLabel *note = label(text, frame);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont font = note->font();
        font.setPixelSize(pixelSize);
        note->setFont(font);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(note));
        note->setPalette(palette);
        return note;
    }

    // A check box of the left column; with a setter, the box writes its setting at once.
    QCheckBox *checkBox(const QString &text, int top, bool checked, const char *name,
                        void (*set)(bool) = nullptr)
    {
        auto *box = place(new QCheckBox(menuTitle(text)), QRect(36, top, 480, 20), name);
        // Set before the setter is connected, so showing the stored value does not write it back.
        // popUp() keeps the same order.
        box->setChecked(checked);
        if (set)
            connect(box, &QCheckBox::toggled, &owner, [set](bool on) { set(on); });
        return box;
    }

    // A pop-up button of the items with one selected; with a setter, the chosen index is
    // written at once.
    QComboBox *popUp(const QRect &frame, const char *name, const QStringList &items, int current,
                     void (*set)(qint64) = nullptr)
    {
        auto *pop = place(new QComboBox, frame, name);
        pop->addItems(items);
        pop->setCurrentIndex(current);
        if (set)
            connect(pop, &QComboBox::currentIndexChanged, &owner, [set](int index) {
                // The index is -1 when nothing is selected, which is no value to store.
                if (index >= 0)
                    set(index);
            });
        return pop;
    }
};

SettingsWindow *SettingsWindow::shared()
{
    return sharedWindow;
}

void SettingsWindow::show()
{
    if (!sharedWindow)
        sharedWindow = new SettingsWindow;
    activateWindow(sharedWindow->window_);
}

void SettingsWindow::setRelaunchHooks(RelaunchHooks hooks)
{
    relaunchHooks() = std::move(hooks);
}

SettingsWindow::SettingsWindow()
{
    // CustomizeWindowHint drops the default buttons, leaving the title and the close button; the
    // window's size is fixed further down, so there is nothing to maximize.
    window_ = new QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint |
                                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setObjectName(QStringLiteral("SettingsWindow"));
    window_->setWindowTitle(L(QStringLiteral("Vistrel 设置")));
    // Texts are sized as in the rest of the program: in pixels, which are our points.
    QFont font = window_->font();
    font.setPixelSize(13);
    window_->setFont(font);
    // window_ is a plain QMainWindow, so its close event is caught through a filter.
    window_->installEventFilter(this);

    keyWriter_ = new AIKeyWriter(this);
    // A key typed just before quitting still goes to the secret store.
    connect(qApp, &QCoreApplication::aboutToQuit, keyWriter_, &AIKeyWriter::flush);
    loginWorker_ = std::make_unique<QThreadPool>();
    // One thread keeps the login changes in the order of the clicks: switched on and off again
    // quickly, the off runs last.
    loginWorker_->setMaxThreadCount(1);

    auto *tabs = new QToolBar(window_);
    tabs->setMovable(false);
    tabs->setFloatable(false);
    tabs->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tabs->setIconSize(QSize(24, 24));
    tabs->toggleViewAction()->setVisible(false);
    window_->addToolBar(Qt::TopToolBarArea, tabs);
    window_->setContextMenuPolicy(Qt::NoContextMenu);
    stack_ = new QStackedWidget(window_);
    window_->setCentralWidget(stack_);

    Builder b{*this, tabs, new QActionGroup(tabs)};
    b.tabGroup->setExclusive(true);
    // The order of these calls is the order of the tabs and fixes the index that selectPage()
    // takes, with shortcuts at 0 and general at 5.
    buildShortcutsPage(b);
    buildCapturePage(b);
    buildSavePage(b);
    buildAIPage(b);
    buildRecordingPage(b);
    buildGeneralPage(b);
    // begin() finishes only the page before it, so the last one is finished here, before the
    // widths are compared.
    b.finish();

    // Every page as wide as the widest, so the window keeps its size from tab to tab.
    int widest = 0;
    for (const QWidget *page : std::as_const(pages_))
        widest = std::max(widest, page->width());
    for (QWidget *page : std::as_const(pages_))
        page->setFixedWidth(widest);
    stack_->setFixedSize(pages_.first()->size());
    window_->adjustSize();
    window_->setFixedSize(window_->sizeHint());
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

SettingsWindow::~SettingsWindow()
{
    if (sharedWindow == this)
        sharedWindow = nullptr;
    // The last typed key is handed on first. The watcher is then removed and running login work
    // waited for, so that neither finds the window half gone; window_ has no parent and is deleted
    // by hand, taking the pages with it.
    keyWriter_->flush();
    AIKeyStore::shared().unwatchStore(keyringWatch_);
    loginWorker_->waitForDone();
    delete window_;
}

int SettingsWindow::currentPage() const
{
    return stack_->currentIndex();
}

void SettingsWindow::selectPage(int index)
{
    stack_->setCurrentIndex(index);
    // The tool bar's actions are in page order, so the index fits both. Setting the check from
    // code does not emit triggered, so this does not call itself again when the tab was the
    // caller.
    const QList<QAction *> tabs = window_->findChild<QToolBar *>()->actions();
    if (index >= 0 && index < tabs.size())
        tabs[index]->setChecked(true);
}

void SettingsWindow::buildShortcutsPage(Builder &b)
{
    b.begin(L(QStringLiteral("快捷键")), "keyboard"_sym);
    b.note(L(QStringLiteral("点按钮后按下新组合键；Delete 清除，Esc 取消。")),
           QRect(36, 20, 648, 18), 12);
    const QList<HotKeyDef> &defs = HotKeys::all();
    for (int i = 0; i < defs.size(); ++i) {
        // Labels of both columns go in: their left edges at 36 and 376 make two groups for
        // fitPage().
        b.columnLabels.append(b.label(defs[i].title, hotKeyLabelFrame(i)));
        auto *recorder = new HotKeyRecorder(defs[i]);
        b.place(recorder, hotKeyRecorderFrame(i));
        recorder->setObjectName(QStringLiteral("hotkey.") + defs[i].id);
        recorders_.append(recorder);
    }
    const int resetY = hotKeyResetY(int(defs.size()));
    auto *reset = b.place(new QPushButton(menuTitle(L(QStringLiteral("恢复默认快捷键")))),
                          QRect(36, resetY, 130, 24), "resetHotKeys");
    QFont small = reset->font();
    small.setPixelSize(11);
    reset->setFont(small);
    connect(reset, &QPushButton::clicked, this, &SettingsWindow::resetHotKeys);
    b.y = resetY + 32;
}

void SettingsWindow::buildCapturePage(Builder &b)
{
    const int E = b.E;
    b.begin(L(QStringLiteral("截图")), "camera.viewfinder"_sym);
    b.checkBox(L(QStringLiteral("显示放大镜和取色信息")), 20, Prefs::magnifier(), "magnifier",
               &Prefs::setMagnifier);
    b.checkBox(L(QStringLiteral("截图时包含鼠标光标")), 46, Prefs::showCursor(), "showCursor",
               &Prefs::setShowCursor);
    b.checkBox(L(QStringLiteral("点「完成」时同时保存一份到文件夹")), 72, Prefs::autoSave(),
               "autoSave", &Prefs::setAutoSave);
    b.checkBox(L(QStringLiteral("默认加阴影")), 98, Prefs::shadow(), "shadow", &Prefs::setShadow);

    b.leftLabel(L(QStringLiteral("阴影大小")), 127, 70, "shadowSizeLabel");
    auto *shadowSlider =
        b.place(new DoubleSlider(6, 40, 0.01), QRect(110 + E, 124, 180, 22), "shadowSize");
    shadowSlider->setSteps(1, 5);
    shadowSlider->setDoubleValue(Prefs::shadowSize());
    shadowValue_ =
        b.label(shadowSizeText(Prefs::shadowSize()), QRect(296 + E, 127, 50, 18), "shadowValue");
    connect(shadowSlider, &DoubleSlider::doubleValueChanged, this,
            &SettingsWindow::shadowSizeChanged);
    b.label(L(QStringLiteral("颜色")), QRect(356 + E, 127, 40, 18));
    auto *well =
        b.place(new ColorWell(Prefs::shadowColor()), QRect(396 + E, 123, 44, 24), "shadowColor");
    connect(well, &ColorWell::colorChanged, this,
            [](const QColor &color) { Prefs::setShadowColor(color); });

    b.leftLabel(L(QStringLiteral("延时截图")), 159, 70, "delayLabel");
    auto *delay = b.place(new QComboBox, QRect(106 + E, 156, 100, 24), "delay");
    for (const int seconds : {1, 3, 5, 10})
        delay->addItem(LF(QStringLiteral("%@ 秒"), {QString::number(seconds)}), seconds);
    // A value set elsewhere shows as the countdown runs it, rather than a choice that is not
    // in effect.
    const int storedDelay = Prefs::delaySecondsInEffect();
    // A stored 7 is not among the four, so a fifth item for it is appended after 10 and selected.
    if (delay->findData(QVariant::fromValue(storedDelay)) < 0)
        delay->addItem(LF(QStringLiteral("%@ 秒"), {QString::number(storedDelay)}), storedDelay);
    delay->setCurrentIndex(delay->findData(QVariant::fromValue(storedDelay)));
    connect(delay, &QComboBox::currentIndexChanged, this, [delay](int index) {
        if (index >= 0)
            Prefs::setDelaySeconds(delay->itemData(index).toInt());
    });

    b.leftLabel(L(QStringLiteral("预设尺寸截图")), 191, 90, "presetLabel");
    presetWidthField_ = b.place(new QLineEdit(QString::number(Prefs::presetWidth())),
                                QRect(130 + E, 188, 70, 22), "presetWidth");
    b.label(QStringLiteral("×"), QRect(206 + E, 191, 14, 18));
    presetHeightField_ = b.place(new QLineEdit(QString::number(Prefs::presetHeight())),
                                 QRect(222 + E, 188, 70, 22), "presetHeight");
    b.label(L(QStringLiteral("像素")), QRect(298 + E, 191, 40, 18));
    // Each connection holds its own field, which lets one slot serve both and tell them apart.
    // editingFinished comes on Return and on losing the focus.
    for (QLineEdit *field : {presetWidthField_, presetHeightField_})
        connect(field, &QLineEdit::editingFinished, this, [this, field] { presetChanged(field); });

    b.leftLabel(L(QStringLiteral("取色复制格式")), 223, 90, "colorFormatLabel");
    // A stored value outside the list selects the format that is used in its place.
    b.popUp(QRect(130 + E, 220, 240, 24), "colorFormat",
            titlesOf(ColorFormat::allCases(), std::mem_fn(&ColorFormat::name)),
            ColorFormat::current().raw(), &Prefs::setColorFormat);
    b.y = 252;
}

void SettingsWindow::buildSavePage(Builder &b)
{
    const int E = b.E;
    b.begin(L(QStringLiteral("保存")), "folder"_sym);
    b.leftLabel(L(QStringLiteral("保存位置")), 23, 70, "saveDirLabel");
    // The width shrinks by what the start moves right, so the label ends at 560, 20 short of the
    // button, for every E.
    auto *dir = b.place(new MiddleElidedLabel, QRect(110 + E, 23, 450 - E, 18), "dirLabel");
    // Marked before the page is finished, so that fitPage() lets it give up width, down to 120,
    // and does not widen it to its text.
    markElidingLabel(dir);
    dir->setFullText(Prefs::saveDir());
    dirLabel_ = dir;
    auto *change = b.place(new QPushButton(menuTitle(L(QStringLiteral("更改…")))),
                           QRect(580, 18, 100, 28), "chooseDir");
    connect(change, &QPushButton::clicked, this, &SettingsWindow::chooseDir);

    b.leftLabel(L(QStringLiteral("图片格式")), 57, 70, "exportFormatLabel");
    // The stored format's raw() is used as a position and the chosen position is passed to the
    // setter, so raw values and the order of allCases() must agree. The colour format pop-up
    // relies on the same.
    QComboBox *format =
        b.popUp(QRect(106 + E, 54, 100, 24), "exportFormat",
                titlesOf(ExportFormat::allCases(), std::mem_fn(&ExportFormat::name)),
                ExportFormat::current().raw(), &Prefs::setExportFormat);
    b.label(L(QStringLiteral("JPG/HEIC 质量")), QRect(226 + E, 57, 100, 18));
    auto *quality =
        b.place(new DoubleSlider(0.5, 1.0, 0.0001), QRect(326 + E, 54, 130, 22), "jpegQuality");
    quality->setSteps(0.01, 0.05);
    quality->setDoubleValue(Prefs::jpegQuality());
    qualityValue_ =
        b.label(jpegQualityText(Prefs::jpegQuality()), QRect(462 + E, 57, 50, 18), "qualityValue");
    connect(quality, &DoubleSlider::doubleValueChanged, this, &SettingsWindow::qualityChanged);

    b.leftLabel(L(QStringLiteral("截图时双击 Alt：保存并用")), 91, 170, "openWithLabel");
    appButton_ =
        b.place(new QPushButton(appButtonText()), QRect(206 + E, 86, 200, 28), "appButton");
    connect(appButton_, &QPushButton::clicked, this, &SettingsWindow::chooseApp);
    // popUp() connected the setter first and Qt calls slots in the order of connection, so the new
    // format is already stored when the button's text is read.
    connect(format, &QComboBox::currentIndexChanged, this,
            [this] { appButton_->setText(appButtonText()); });
    b.y = 120;
}

void SettingsWindow::buildAIPage(Builder &b)
{
    const int E = b.E;
    b.begin(L(QStringLiteral("AI 美化")), "sparkles"_sym);
    b.note(L(QStringLiteral("用你自己的 API Key，Key 只存在本机，不会上传到我们的服务器。")),
           QRect(36, 20, 648, 18), 12);
    b.leftLabel(L(QStringLiteral("接口")), 53, 70, "aiProviderLabel");
    const QList<AIProvider> providers = AIProviders::allCases();
    // indexOf gives -1 for a provider outside the list, which then selects the first. No setter is
    // passed, because the change goes through aiProviderChanged() to aiFields_.
    aiProviderPop_ =
        b.popUp(QRect(107 + E, 48, 300, 26), "aiProvider", titlesOf(providers, &AIProviders::title),
                std::max<int>(0, int(providers.indexOf(Prefs::aiProvider()))));
    connect(aiProviderPop_, &QComboBox::currentIndexChanged, this,
            &SettingsWindow::aiProviderChanged);

    b.leftLabel(L(QStringLiteral("API Key")), 85, 70, "aiKeyLabel");
    aiKeyField_ = b.place(new QLineEdit, QRect(110 + E, 82, 570 - E, 24), "aiKey");
    b.leftLabel(L(QStringLiteral("接口地址")), 115, 70, "aiBaseLabel");
    aiBaseField_ = b.place(new QLineEdit, QRect(110 + E, 112, 570 - E, 24), "aiBase");
    b.leftLabel(L(QStringLiteral("模型")), 145, 70, "aiModelLabel");
    aiModelField_ = b.place(new QLineEdit, QRect(110 + E, 142, 570 - E, 24), "aiModel");
    aiFields_ = new AISettingsFields(aiKeyField_, aiBaseField_, aiModelField_, keyWriter_, this);

    // Said once, here, while the secret store cannot be reached: a key typed now lasts
    // only until the program ends.
    keyringNote_ =
        b.note(L(QStringLiteral("无法访问密钥环：API Key 不能安全保存，退出后需要重新填写。")),
               QRect(36, 174, 648, 32), 12);
    keyringNote_->setObjectName(QStringLiteral("keyringNote"));
    QPalette palette = keyringNote_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd9, 0x30, 0x25));
    keyringNote_->setPalette(palette);
    keyringNote_->setVisible(AIKeyStore::shared().storeFailing());
    // The watcher can be told of changes for as long as it is registered; the destructor removes
    // it with this handle. QPointer turns null if the label is deleted first.
    keyringWatch_ =
        AIKeyStore::shared().watchStore([note = QPointer<QLabel>(keyringNote_)](bool failing) {
            if (note)
                note->setVisible(failing);
        });
    // Counts the note's room even while it is hidden, so its appearing does not change the page's
    // size.
    b.y = 208;
}

void SettingsWindow::buildRecordingPage(Builder &b)
{
    b.begin(L(QStringLiteral("录屏")), "record.circle"_sym);
    b.checkBox(L(QStringLiteral("录电脑里的声音")), 20, Prefs::recordSystemAudio(),
               "recordSystemAudio", &Prefs::setRecordSystemAudio);
    b.checkBox(L(QStringLiteral("录麦克风（自己说话）")), 46, Prefs::recordMic(), "recordMic",
               &Prefs::setRecordMic);
    b.checkBox(L(QStringLiteral("显示鼠标点击光圈")), 72, Prefs::recordClicks(), "recordClicks",
               &Prefs::setRecordClicks);
    b.y = 98;
}

void SettingsWindow::buildGeneralPage(Builder &b)
{
    const int E = b.E;
    b.begin(L(QStringLiteral("通用")), "gearshape"_sym);
    // The box reads its state from Autostart and gets no setter: toggleLogin() makes the change,
    // because it runs in the background and may fail.
    loginBox_ = b.checkBox(L(QStringLiteral("开机自动启动")), 20, Autostart::isEnabled(), "login");
    connect(loginBox_, &QCheckBox::toggled, this, &SettingsWindow::toggleLogin);

    b.leftLabel(L(QStringLiteral("界面语言")), 49, 70, "languageLabel");
    const QList<AppLanguage> languages = AppLanguages::allCases();
    languagePop_ =
        b.popUp(QRect(106 + E, 46, 160, 24), "language", titlesOf(languages, &AppLanguages::title),
                std::max<int>(0, int(languages.indexOf(AppLanguages::preference()))));
    connect(languagePop_, &QComboBox::currentIndexChanged, this, &SettingsWindow::languageChanged);

    b.note(L(QStringLiteral("Vistrel 是开源免费软件，没有广告，不用注册。")),
           QRect(36, 82, 648, 32), 11);
    b.y = 118;
}

void SettingsWindow::shadowSizeChanged(double value)
{
    // The label is read back from the preferences, so it shows what was kept: 12.6 is rounded to
    // 13 and shown as "13 pt".
    Prefs::setShadowSize(shadowSizeOf(value));
    shadowValue_->setText(shadowSizeText(Prefs::shadowSize()));
}

void SettingsWindow::qualityChanged(double value)
{
    Prefs::setJpegQuality(jpegQualityOf(value));
    qualityValue_->setText(jpegQualityText(Prefs::jpegQuality()));
}

void SettingsWindow::presetChanged(QLineEdit *field)
{
    const qint64 size = presetSizeOf(field->text());
    // The field shows what is stored: "5" and "abc" both turn into 20. Setting text from code does
    // not emit editingFinished, so the slot is not entered again.
    field->setText(QString::number(size));
    if (field == presetWidthField_)
        Prefs::setPresetWidth(size);
    else
        Prefs::setPresetHeight(size);
}

void SettingsWindow::chooseDir()
{
    auto *dialog = new QFileDialog(window_, L(QStringLiteral("保存位置")), Prefs::saveDir());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (path.isEmpty())
            return;
        Prefs::setSaveDir(path);
        // The cast holds because buildSavePage() puts nothing but a MiddleElidedLabel in
        // dirLabel_. A plain setText() would leave the old path to return at the next resize.
        static_cast<MiddleElidedLabel *>(dirLabel_)->setFullText(path);
    });
    dialog->open();
}

void SettingsWindow::chooseApp()
{
    auto *chooser = new AppChooser(OpenWith::imageViewers(), OpenWith::appPath(), window_);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &AppChooser::chosen, this, [this](const DesktopEntry &entry) {
        Prefs::setOpenWithApp(entry.id.isEmpty() ? entry.file : entry.id);
        appButton_->setText(appButtonText());
    });
    chooser->open();
}

void SettingsWindow::aiProviderChanged(int index)
{
    const QList<AIProvider> providers = AIProviders::allCases();
    // The index is -1 when nothing is selected; that and an index past the end give the first
    // provider, which needs a list that is not empty.
    aiFields_->selectProvider(providers.value(std::max(0, index), providers.first()));
}

void SettingsWindow::resetHotKeys()
{
    // No value means the default. All are removed before the titles are refreshed, so the titles
    // and the single announcement reflect the whole reset.
    for (const HotKeyDef &def : HotKeys::all())
        Prefs::setHotKey(def.id, std::nullopt);
    for (HotKeyRecorder *recorder : std::as_const(recorders_))
        recorder->refreshTitle();
    HotKeys::postChanged();
}

void SettingsWindow::languageChanged(int index)
{
    const QList<AppLanguage> languages = AppLanguages::allCases();
    if (index < 0 || index >= languages.size())
        return;
    const AppLanguage language = languages[index];
    if (language == AppLanguages::preference())
        return;
    // Stored before the question, so the choice stands whichever button is pressed; the texts on
    // screen were translated when they were built and change only in a new instance.
    AppLanguages::setPreference(language);

    auto *alert = new QMessageBox(window_);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("languageAlert"));
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(QStringLiteral("Vistrel"));
    alert->setText(L(QStringLiteral("重新打开 Vistrel 后切换语言")));
    QPushButton *now =
        alert->addButton(menuTitle(L(QStringLiteral("立即重新打开"))), QMessageBox::AcceptRole);
    QPushButton *later =
        alert->addButton(menuTitle(L(QStringLiteral("稍后"))), QMessageBox::RejectRole);
    now->setObjectName(QStringLiteral("relaunchNow"));
    later->setObjectName(QStringLiteral("relaunchLater"));
    alert->setDefaultButton(now);
    // Escape and the close button count as later, Return as now.
    alert->setEscapeButton(later);
    connect(alert, &QMessageBox::buttonClicked, this, [this, now](QAbstractButton *button) {
        if (button != now)
            return;
        // A key still waiting is handed over before the new instance is started, not just at
        // aboutToQuit, which comes after.
        keyWriter_->flush();
        const QString error = relaunchHooks().relaunch();
        if (!error.isEmpty()) {
            // Without a new instance the program stays; the language applies at the next start.
            Toast::show(LF(QStringLiteral("设置失败：%@"), {error}));
            return;
        }
        relaunchHooks().quit();
    });
    alert->open();
}

void SettingsWindow::toggleLogin(bool on)
{
    const QString program = QCoreApplication::applicationFilePath();
    runThen(
        this, loginWorker_.get(), [on, program] { return Autostart::setEnabled(on, program); },
        [this](const QString &error) {
            if (error.isEmpty())
                return;
            // Setting the box back would emit toggled and start another change; the blocker stops
            // that. The state is asked for again, not just inverted, because Autostart knows what
            // is in effect after a failure.
            const QSignalBlocker block(loginBox_);
            loginBox_->setChecked(Autostart::isEnabled());
            Toast::show(LF(QStringLiteral("设置失败：%@"), {error}));
        });
}

void SettingsWindow::windowWillClose()
{
    // A size typed without Return still counts, as it would when the field loses the focus.
    for (QLineEdit *field : {presetWidthField_, presetHeightField_}) {
        // Compared as text, so an untouched field is not written again, while an emptied one
        // differs and becomes 20.
        const qint64 stored =
            field == presetWidthField_ ? Prefs::presetWidth() : Prefs::presetHeight();
        if (field->text() != QString::number(stored))
            presetChanged(field);
    }
    keyWriter_->flush();
    // A recorder left listening would keep the hotkeys released and go on swallowing key presses.
    // stop() is called on idle ones too; there it refreshes the title and announces the hotkeys
    // again.
    for (HotKeyRecorder *recorder : std::as_const(recorders_))
        recorder->stop();
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::Close)
        windowWillClose();
    // The close event is only watched, not consumed: the base returns false and the window goes on
    // to close.
    return QObject::eventFilter(watched, event);
}

} // namespace vistrel
