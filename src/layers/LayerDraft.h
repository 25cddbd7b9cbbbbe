#pragma once

#include "ai/DesignElements.h"
#include "layers/LayerServices.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

namespace vistrel {

// One movable layer of a split.
struct LayerSubject {
    // The cut-out, premultiplied; transparent outside the layer's mask.
    QImage image;
    // Where the image sits, in working-image pixels (origin top left); its size is the
    // image's size.
    QRectF frame;
    // Display name; only the design-element split names its layers.
    std::optional<QString> name;
};

// The result of one layer analysis: the working image, the movable layers (back to front),
// the area to repaint and the guide that asks an AI service to repaint it.
//
// The builders are synchronous and throw AIError with a message for the user (also when
// the segmenter they need is missing); run them off the main thread.
struct LayerDraft {
    QImage source;                // the working image, premultiplied
    QList<LayerSubject> subjects; // back to front: a later layer is drawn over an earlier one
    QImage mask;                  // Format_Grayscale8: 255 = repaint, 0 = keep
    QByteArray guide;             // PNG: the working image with the mask area in magenta

    // The longest side of the working image.
    static constexpr int maxSide = 2048;

    // The size the working image of an input of this size gets.
    static QSize workingSize(QSize input);
    // The input redrawn at the working size (premultiplied), null when it cannot be made.
    static QImage workingImage(const QImage &input);

    // Foreground mode: one layer per found instance, the sixth and later ones together.
    // Needs the services' segmenter.
    static LayerDraft make(const QImage &input, const LayerServices &services);
    // Design mode: a layer per usable element box, each pixel in at most one layer. Needs
    // the services' segmenter; snaps text boxes to the recognizer's lines when there is one.
    static LayerDraft design(const QImage &input, const QList<AIClient::DesignElement> &elements,
                             const LayerServices &services);
    // Throws the builders' error when the services have no segmenter.
    static void requireSegmenter(const LayerServices &services);
    // The last step of both builders: grows and softens the raw union mask and paints the
    // guide.
    static LayerDraft makeGuide(QImage source, QList<LayerSubject> subjects, const QImage &rawMask);

    // The image returned by the AI service blended into the working image under the mask:
    // the fixed background of the editor, at the working size.
    QImage background(const QByteArray &reply) const;

    // Groups of instance numbers, one layer each: the first five alone, the rest together.
    static QList<QList<int>> instanceGroups(const QList<int> &instances);
};

} // namespace vistrel
