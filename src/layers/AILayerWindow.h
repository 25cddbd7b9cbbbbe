#pragma once

#include "ai/AICancel.h"
#include "ai/AIConfiguration.h"
#include "layers/LayerDraft.h"
#include "layers/LayerServices.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QFileDialog;
class QFrame;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;

namespace vistrel {

class LayerCanvas;
class LayerRow;

enum class SplitMode { foreground, designElements };

// The window of the AI layer split: a progress or error line while the split runs, then a
// small layer editor (canvas, layer list, reset, save). Closing it cancels the split under
// way. Main thread.
class AILayerWindow : public QWidget {
public:
    // The one entry point: asks how to split (foreground, or design elements when the
    // configuration's service is Gemini) without blocking, then opens a window and runs
    // the split with that configuration and those services. Nothing happens when the user
    // cancels. Returns the question (it deletes itself when answered).
    static QMessageBox *open(const QImage &image, const AIClient::Configuration &config,
                             const LayerServices &services);
    // Opens a window and runs the split in the given mode at once. Without a segmenter
    // the window says so and nothing is sent.
    static AILayerWindow *start(const QImage &image, const AIClient::Configuration &config,
                                SplitMode mode, const LayerServices &services);

    // The fixed instruction sent with the guide to repaint the marked area as background.
    static QString repairPrompt();

    AILayerWindow();
    ~AILayerWindow() override;

    QString message() const;
    void setMessage(const QString &text);
    bool isRunning() const { return running_; }

    // Replaces the progress line by the editor.
    void showEditor(const QImage &background, const QList<LayerSubject> &subjects);

    LayerCanvas *canvas() const { return canvas_; }
    const QList<LayerRow *> &layerRows() const { return layerRows_; }
    QString panelTitle() const;
    QString panelSubtitle() const;

    void selectLayer(int index);
    void updateLayerSelection(int index);
    void resetLayer();
    // Hands the flattened image to the save dialog; null when there is nothing to save.
    QFileDialog *saveComposite();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();
    void run(QImage image, AIClient::Configuration config, SplitMode mode, LayerServices services);

    AICancel cancel_;
    bool running_ = false;
    LayerCanvas *canvas_ = nullptr;
    QList<LayerRow *> layerRows_;
    QLabel *message_ = nullptr;
    QFrame *panel_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QScrollArea *list_ = nullptr;
    QWidget *listView_ = nullptr;
    LayerRow *backgroundRow_ = nullptr;
    QPushButton *reset_ = nullptr;
    QLabel *hint_ = nullptr;
    QPushButton *save_ = nullptr;
};

} // namespace vistrel
