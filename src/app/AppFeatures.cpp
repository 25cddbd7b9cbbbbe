#include "app/AppFeatures.h"

#include "overlay/CaptureSession.h"
#include "record/ScreenRecorder.h"

namespace vistrel {

AppFeatures &AppFeatures::shared()
{
    static AppFeatures features;
    return features;
}

bool featureEnabled(Feature feature)
{
    const AppFeatures &features = AppFeatures::shared();
    switch (feature) {
    case Feature::settings:
        return bool(features.showSettings);
    case Feature::feedback:
        return bool(features.openFeedback);
    case Feature::aiImage:
        return bool(features.openAIImage);
    case Feature::ocr:
        return CaptureSession::supports(CaptureIntent::ocr);
    case Feature::translate:
        return CaptureSession::supports(CaptureIntent::translate);
    case Feature::shell:
        return CaptureSession::supports(CaptureIntent::shell);
    case Feature::longShot:
        return CaptureSession::supports(CaptureIntent::longShot);
    case Feature::record:
        return ScreenRecorder::isAvailable();
    }
    return false;
}

std::optional<Feature> featureOfAction(const QString &actionId)
{
    if (actionId == QLatin1String("shell"))
        return Feature::shell;
    if (actionId == QLatin1String("long"))
        return Feature::longShot;
    if (actionId == QLatin1String("record"))
        return Feature::record;
    if (actionId == QLatin1String("ocr"))
        return Feature::ocr;
    if (actionId == QLatin1String("translate"))
        return Feature::translate;
    return std::nullopt;
}

} // namespace vistrel
