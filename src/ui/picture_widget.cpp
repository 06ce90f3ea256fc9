#include "ui/picture_widget.h"

#include <QPainter>
#include <QVarLengthArray>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tarnwick {

namespace {

QColor colourOf(Colour c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The painter's line covers both its ends; a picture's line stops short of its end point, so the
// painter is given the line up to the last pixel before that point. A line of no length draws nothing.
std::optional<QLine> lineShortOfItsEnd(const PictureOp& op) {
    const int dx = op.x2 - op.x1, dy = op.y2 - op.y1;
    if (dx == 0 && dy == 0) return std::nullopt;
    if (std::abs(dx) >= std::abs(dy)) {
        const int x = op.x2 - (dx > 0 ? 1 : -1);
        return QLine(op.x1, op.y1, x, op.y1 + static_cast<int>(std::lround(double(dy) * (x - op.x1) / dx)));
    }
    const int y = op.y2 - (dy > 0 ? 1 : -1);
    return QLine(op.x1, op.y1, op.x1 + static_cast<int>(std::lround(double(dx) * (y - op.y1) / dy)), y);
}

}  // namespace

void paintPicture(QPainter& painter, const Picture& picture) {
    const int w = static_cast<int>(picture.scaleWidth());
    const int h = static_cast<int>(picture.scaleHeight());
    painter.save();
    // Drawing stays inside the picture (a level bar's rectangle reaches past its right edge); a
    // widget of the picture's size clips there by itself.
    const QPaintDevice* device = painter.device();
    if (!device || device->width() > w || device->height() > h) painter.setClipRect(0, 0, w, h);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A first fill that covers the whole picture (the trace's black) stands for the background.
    const auto& ops = picture.ops();
    const bool covered = !ops.empty() && ops.front().kind == PictureOp::Kind::Fill && ops.front().x1 <= 0 &&
                         ops.front().y1 <= 0 && ops.front().x2 >= w && ops.front().y2 >= h;
    if (!covered) painter.fillRect(0, 0, w, h, colourOf(picture.background()));
    // Lines of one colour in a row (a trace, a curve's stretch) go to the painter together, and the
    // pen changes only with the colour.
    QVarLengthArray<QLine, 256> lines;
    Colour linesColour = 0;
    bool penSet = false;
    Colour penColour = 0;
    auto usePen = [&](Colour c) {
        if (penSet && penColour == c) return;
        painter.setPen(QPen(colourOf(c), 0));
        penSet = true;
        penColour = c;
    };
    auto drawLines = [&] {
        if (lines.isEmpty()) return;
        usePen(linesColour);
        painter.drawLines(lines.constData(), static_cast<int>(lines.size()));
        lines.clear();
    };
    for (const PictureOp& op : ops) {
        if (op.kind == PictureOp::Kind::Line) {
            const std::optional<QLine> line = lineShortOfItsEnd(op);
            if (!line) continue;
            if (!lines.isEmpty() && op.colour != linesColour) drawLines();
            linesColour = op.colour;
            lines.append(*line);
            continue;
        }
        drawLines();
        if (op.kind == PictureOp::Kind::Fill) {
            painter.fillRect(QRect(op.x1, op.y1, op.x2 - op.x1, op.y2 - op.y1), colourOf(op.colour));
        } else {
            usePen(op.colour);
            painter.drawPoint(op.x1, op.y1);
        }
    }
    drawLines();
    painter.restore();
    picture.painted();
}

PictureWidget::PictureWidget(Picture& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
    // The picture paints every pixel of itself: nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
    picture_.viewChanged = [this] { pictureChanged(); };
}

PictureWidget::~PictureWidget() { picture_.viewChanged = nullptr; }

QSize PictureWidget::sizeHint() const {
    return QSize(static_cast<int>(picture_.scaleWidth()), static_cast<int>(picture_.scaleHeight()));
}

void PictureWidget::pictureChanged() {
    if (size() != sizeHint()) setFixedSize(sizeHint());
    // The picture tells of the first step of a drawing; whether it looks different is known once the
    // drawing is done, when the loop comes round. A display redrawn on every tick (a level that did
    // not move, the trace of a buffer already shown) then costs no repaint.
    if (checkPending_) return;
    checkPending_ = true;
    QMetaObject::invokeMethod(this, &PictureWidget::checkPicture, Qt::QueuedConnection);
}

void PictureWidget::checkPicture() {
    checkPending_ = false;
    if (shownOnce_ && picture_.ops() == shownOps_ && picture_.background() == shownBackground_) {
        picture_.painted();
        return;
    }
    update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPicture(painter, picture_);
    shownOps_ = picture_.ops();
    shownBackground_ = picture_.background();
    shownOnce_ = true;
}

}  // namespace tarnwick
