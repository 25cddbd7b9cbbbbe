#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vistrel {

// One line sent for translation, with the identifier that its response carries back.
struct TranslationRequest {
    QString sourceText;
    QString clientIdentifier;
};

// One translated line; the identifier of its request when the engine kept it.
struct TranslationResponse {
    QString targetText;
    std::optional<QString> clientIdentifier;
};

enum class TranslationFailure {
    none,
    unavailablePair, // no engine on this computer translates between the two languages
    engineMissing,   // the engine for the pair is not installed (`engine` names it)
    engineFailed,    // the engine ran and failed (`message` says how)
    timedOut,        // the engine took longer than its time limit and was stopped
};

// What went wrong, in the engine's own words (not in the interface language: the caller
// says it to the user).
struct TranslationError {
    TranslationFailure failure = TranslationFailure::none;
    QString engine;
    QString message;

    bool ok() const { return failure == TranslationFailure::none; }
};

struct TranslationBatch {
    QList<TranslationResponse> responses;
    TranslationError error;
    // The engine said more than is read from it: the responses hold its beginning only.
    bool cut = false;

    bool ok() const { return error.ok(); }
};

// Translation between languages named by BCP 47 codes ("en", "zh-Hans", "zh-Hant", "fr"),
// on this computer only: nothing ever goes over the network. prepare() and translate()
// block: call them off the main thread. The order of the responses is not promised; their
// identifiers say which request each answers.
class TranslationService {
public:
    virtual ~TranslationService() = default;

    // Whether an engine for the pair exists at all (without starting it).
    virtual bool canTranslate(const QString &source, const QString &target) const = 0;
    // Makes the pair ready; an error when it cannot be.
    virtual TranslationError prepare(const QString &source, const QString &target) = 0;
    // Translates all requests as one batch.
    virtual TranslationBatch translate(const QList<TranslationRequest> &requests,
                                       const QString &source, const QString &target) = 0;

    // The program's service; null until one is installed at start-up (tests install a
    // fake).
    static std::shared_ptr<TranslationService> shared();
    static void setShared(std::shared_ptr<TranslationService> service);
};

} // namespace vistrel
