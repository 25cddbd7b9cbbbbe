#pragma once

#include "ai/AIPresets.h"
#include "aiwindow/AIWindowServices.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;

namespace vistrel {

class AIChip;
class AIRun;
class AIStatusLine;
struct AIRunOutcome;
class ScreenLayout;
class AIConfigPanel;
class AIPromptView;
class BusySpinner;
class ImageStage;
class RoundedBox;

// The window in which one image is edited by the user's AI image service: a prompt with
// preset effects and a room-renovation mode, the number of images to make, the service
// settings, a large preview with compare and variant choice, and actions on the result
// (pin, save, save as, copy, split into layers). The requests of a run go out one after
// another; closing the window stops the reply under way and sends nothing more. Any number
// can be open, each with its own image and run. Main thread.
class AIWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialWidth = 920;
    static constexpr int initialHeight = 660;

    // Opens a window on the image (pixels; `scale` pixels per point) and brings it to the
    // front. A prompt is shown without the keep sentence (the presets it equals are
    // highlighted); with autoRun and a key set, generation starts at once, else the prompt
    // takes the keyboard. Errors show in the window. The results are pinned and split
    // through `services`. Null for an empty image.
    static AIWindow *open(const QImage &image, qreal scale, AIWindowServices services,
                          const QString &prompt = {}, bool autoRun = false);

    ~AIWindow() override;

    const QImage &source() const { return source_; }
    qreal scale() const { return scale_; }

    // Starts a run of the prompt (the run chip, Return in the prompt).
    void run();
    bool isRunning() const;

    void presetClicked(int index);
    void roomClicked();
    bool roomMode() const { return roomMode_; }
    // Shows the result (true) or the source (false) in the preview.
    void showResult(bool result);
    void compareClicked(int tag);
    void variantChanged();
    // The result the preview offers: the selected variant, if any.
    std::optional<QImage> result() const;
    const QList<QImage> &results() const { return results_; }

    void copyResult();
    // Saves into the screenshots folder, or lets the user choose where (save as).
    void saveResult(bool saveAs);
    void pinResult();
    void splitLayers();
    void toggleConfig();

    QString promptText() const;
    void setPromptText(const QString &text);
    QString statusText() const;
    QString statusToolTip() const;
    QString busyText() const;
    bool busyCardVisible() const;
    bool configVisible() const;

    AIPromptView *promptView() const { return promptView_; }
    AIChip *runButton() const { return runButton_; }
    const QList<AIChip *> &presetChips() const { return presets_; }
    AIChip *roomChip() const { return roomPreset_; }
    // The source and result chips, in this order.
    QList<AIChip *> compareChips() const { return {sourceChip_, resultChip_}; }
    // Pin, save, copy and split, in this order (right to left).
    QList<AIChip *> actionChips() const { return {pinChip_, saveChip_, copyChip_, splitChip_}; }
    AIChip *gearChip() const { return gear_; }
    QComboBox *countPop() const { return count_; }
    QComboBox *variantsPop() const { return variants_; }
    AIConfigPanel *configPanel() const { return configPanel_; }
    ImageStage *stage() const { return imageBox_; }

    // The PNG encoding of the image a run sends (AIRun::pngEncoder()); a test may put one
    // in its place that fails.
    static std::function<std::optional<QByteArray>(const QImage &)> &pngEncoder();

    // Where a result of `pixels` is pinned (AIResultActions::pinFrame).
    static QRectF pinFrame(QSize pixels, QPointF pointer, const ScreenLayout &layout);

Q_SIGNALS:
    // A run has begun: its image is encoded and the window is busy.
    void runStarted();
    // A run has ended: its images shown, its failure reported, or nothing (cancelled).
    void runEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    AIWindow(const QImage &image, qreal scale, AIWindowServices services);

    void makePromptRow();
    void makePresetRow();
    void makeResultControls();
    void makeBusyCard();
    void makeLayout();
    void updatePresetHighlight();
    void setStatus(const QString &text, const QString &tip = {});
    void setBusy(bool busy);
    void showResults(QList<AIPresets::Request> titles, QList<QImage> images);
    void showConfig(bool shown);
    void runBegan(qsizetype total);
    void runFinished(const AIRunOutcome &outcome);

    QImage source_;
    qreal scale_;
    AIWindowServices services_;
    QList<QImage> results_;
    bool roomMode_ = false;
    bool closed_ = false;
    AIRun *run_ = nullptr;
    // The prompt the run under way remembers as the last one once it begins (empty: none).
    QString runPrompt_;
    // The prompt handed in with the request to keep every text unchanged, as shown; while
    // the prompt still reads so, the request keeps that sentence.
    QString keptPrompt_;

    RoundedBox *promptBox_ = nullptr;
    AIPromptView *promptView_ = nullptr;
    AIChip *runButton_ = nullptr;
    QList<AIChip *> presets_;
    AIChip *roomPreset_ = nullptr;
    QComboBox *count_ = nullptr;
    AIChip *gear_ = nullptr;
    AIStatusLine *status_ = nullptr;
    ImageStage *imageBox_ = nullptr;
    AIChip *sourceChip_ = nullptr;
    AIChip *resultChip_ = nullptr;
    QComboBox *variants_ = nullptr;
    AIChip *pinChip_ = nullptr;
    AIChip *saveChip_ = nullptr;
    AIChip *copyChip_ = nullptr;
    AIChip *splitChip_ = nullptr;
    RoundedBox *busyCard_ = nullptr;
    BusySpinner *spinner_ = nullptr;
    QLabel *busyText_ = nullptr;
    AIConfigPanel *configPanel_ = nullptr;
};

} // namespace vistrel
