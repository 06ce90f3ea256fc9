// The Qt painter of the recorder's pictures: background, fills, lines and pixels land where the
// numbers say, in the right colours (red in the low byte).

#include <gtest/gtest.h>

#include <functional>

#include <QImage>
#include <QPainter>

#include "recorder/dsp/draw.h"
#include "ui/picture_widget.h"

namespace tarnwick {
namespace {

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// A picture colour (red in the low byte) as the image holds it.
QRgb colourRgb(Colour c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) & 0xFFFFFF; }

TEST(PicturePainter, PaintsBackgroundFillsLinesAndPixels) {
    Picture picture("picVUL", 40, 20, rgbColour(24, 31, 44));
    picture.fillRect(0, 0, 10, 20, rgbColour(255, 0, 0));
    picture.setPen(rgbColour(0, 0, 255));
    picture.moveTo(20, 5);
    picture.lineTo(30, 5);
    picture.setPen(rgbColour(0, 255, 0));
    picture.setPixel(35, 15);

    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintPicture(painter, picture);
    }
    EXPECT_EQ(at(image, 0, 0), 0xFF0000u);
    EXPECT_EQ(at(image, 9, 19), 0xFF0000u);
    EXPECT_EQ(at(image, 10, 0), qRgb(24, 31, 44) & 0xFFFFFFu);  // right edge excluded
    EXPECT_EQ(at(image, 25, 5), 0x0000FFu);
    EXPECT_EQ(at(image, 25, 6), qRgb(24, 31, 44) & 0xFFFFFFu);
    EXPECT_EQ(at(image, 35, 15), 0x00FF00u);
}

// The painter hands lines to the platform in batches; whatever it batches, each command keeps its own
// colour and its place in the drawing order: a curve drawn as a gradient of short lines, a fill over
// a line drawn before it and under one drawn after it, a pixel in the middle of a run of lines.
TEST(PicturePainter, EachCommandKeepsItsColourAndOrderInABatch) {
    const Colour bg = rgbColour(24, 31, 44), red = rgbColour(255, 0, 0), amber = rgbColour(255, 160, 0),
                 green = rgbColour(0, 255, 0), blue = rgbColour(0, 0, 255), white = rgbColour(255, 255, 255);
    Picture picture("picEQ", 40, 20, bg);
    // A gradient: three segments in a row, each in its own colour, then one more in the first colour.
    picture.moveTo(0, 2);
    for (auto [x, c] : {std::pair{10, red}, {20, amber}, {30, green}, {38, red}}) {
        picture.setPen(c);
        picture.lineTo(x, 2);
    }
    // A blue line, a white fill across it, a blue line again over the fill.
    picture.setPen(blue);
    picture.moveTo(0, 8);
    picture.lineTo(39, 8);
    picture.fillRect(10, 6, 30, 14, white);
    picture.moveTo(0, 12);
    picture.lineTo(39, 12);
    // A green pixel on a blue line, then another blue line; the lines stay blue.
    picture.moveTo(0, 16);
    picture.lineTo(10, 16);
    picture.setPen(green);
    picture.setPixel(5, 16);
    picture.setPen(blue);
    picture.moveTo(20, 16);
    picture.lineTo(30, 16);

    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        paintPicture(painter, picture);
    }
    struct Case {
        int x, y;
        Colour expected;
    } cases[] = {
        {5, 2, red}, {9, 2, red}, {10, 2, amber}, {25, 2, green}, {34, 2, red}, {38, 2, bg},
        {5, 8, blue}, {20, 8, white}, {35, 8, blue},
        {5, 12, blue}, {20, 12, blue}, {35, 12, blue}, {20, 10, white},
        {3, 16, blue}, {5, 16, green}, {25, 16, blue}, {15, 16, bg},
    };
    for (const Case& c : cases) EXPECT_EQ(at(image, c.x, c.y), colourRgb(c.expected)) << c.x << "," << c.y;
}

// A line covers its start and stops short of its end point, whichever way it runs, so a grid line
// ends where the display meant it to and a line of no length draws nothing.
TEST(PicturePainter, ALineStopsShortOfItsEndPoint) {
    struct Case {
        int x1, y1, x2, y2;
        int lastX, lastY;  // the last pixel covered
    } cases[] = {
        {2, 3, 12, 3, 11, 3}, {12, 3, 2, 3, 3, 3}, {4, 1, 4, 11, 4, 10},
        {4, 11, 4, 1, 4, 2},  {1, 1, 9, 9, 8, 8},  {9, 1, 1, 9, 2, 8},
    };
    const Colour bg = rgbColour(24, 31, 44), pen = rgbColour(255, 255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " to " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        Picture picture("picVUL", 14, 14, bg);
        picture.setPen(pen);
        picture.moveTo(c.x1, c.y1);
        picture.lineTo(c.x2, c.y2);
        picture.moveTo(6, 13);
        picture.lineTo(6, 13);
        QImage image(14, 14, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            paintPicture(painter, picture);
        }
        EXPECT_EQ(at(image, c.x1, c.y1), colourRgb(pen));
        EXPECT_EQ(at(image, c.lastX, c.lastY), colourRgb(pen));
        EXPECT_EQ(at(image, c.x2, c.y2), colourRgb(bg));
        EXPECT_EQ(at(image, 6, 13), colourRgb(bg)) << "a line of no length";
    }
}

TEST(PicturePainter, ASpectrumPaintsItsBars) {
    Picture picture("picFreq", 100, 50);
    std::vector<std::int16_t> tone(1024);
    for (int i = 0; i < 1024; ++i) tone[i] = static_cast<std::int16_t>(std::lrint(32767 * std::sin(2 * M_PI * 12 * i / 1024)));
    clsDraw draw;
    draw.DrawFrequencies(tone, picture);
    QImage image(100, 50, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        paintPicture(painter, picture);
    }
    EXPECT_EQ(at(image, 13, 10), qRgb(255, 255, 50) & 0xFFFFFFu);  // bar 2, full
    EXPECT_EQ(at(image, 15, 10), 0u);                               // the gap after it
}

}  // namespace
}  // namespace tarnwick

#include <QApplication>
#include <QBackingStore>


namespace tarnwick {
namespace {

QApplication& offscreenApp() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tarnwick_recorder_dsp_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

TEST(PicturePainter, TheWidgetShowsItsPictureAsItIsDrawn) {
    offscreenApp();
    Picture picAmpl("picAmpl", 60, 30);
    auto widget = std::make_unique<PictureWidget>(picAmpl);
    EXPECT_EQ(widget->size(), QSize(60, 30));

    std::vector<std::int16_t> loud(5120, 32767);
    clsDraw draw;
    draw.DrawAmplitudes(loud, picAmpl);
    QImage shot = widget->grab().toImage();
    EXPECT_EQ(at(shot, 30, 2), 0u);              // black above the trace
    EXPECT_EQ(at(shot, 30, 28), 0xFFFFFFu);      // full positive: mid + (mid - 2), white
    std::vector<std::int16_t> quiet(5120, 0);
    draw.DrawAmplitudes(quiet, picAmpl);
    shot = widget->grab().toImage();
    EXPECT_EQ(at(shot, 30, 28), 0u);
    EXPECT_EQ(at(shot, 30, 15), 0xFFFFFFu);
}

// What the window shows: its backing store, the image the loop's painting goes to.
QImage* shownImage(QWidget& window) {
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A display redrawn every tick costs a repaint only when it looks different: the same drawing again
// paints nothing (what the window shows stays as it is, even scribbled over), a changed one reaches
// the window once the loop comes round.
TEST(PicturePainter, TheWidgetRepaintsOnlyWhenThePictureLooksDifferent) {
    offscreenApp();
    Picture picVUL("picVUL", 40, 10);
    PictureWidget widget(picVUL);
    widget.show();
    settle();
    QImage* shown = shownImage(widget);
    if (!shown) GTEST_SKIP() << "the platform's backing store is not an image";
    auto bar = [&](int width, Colour colour) {
        picVUL.clear();
        picVUL.fillRect(0, 0, width, 10, colour);
        settle();
    };
    bar(20, rgbColour(0, 255, 0));
    EXPECT_EQ(at(*shown, 19, 5), 0x00FF00u);
    EXPECT_EQ(at(*shown, 20, 5), 0u);

    shown->setPixel(5, 5, qRgb(255, 0, 255));
    bar(20, rgbColour(0, 255, 0));
    EXPECT_EQ(at(*shown, 5, 5), 0xFF00FFu) << "the same bar again was painted";

    bar(30, rgbColour(255, 0, 0));
    EXPECT_EQ(at(*shown, 5, 5), 0xFF0000u);
    EXPECT_EQ(at(*shown, 29, 5), 0xFF0000u);
    EXPECT_EQ(at(*shown, 30, 5), 0u);
}

// A red widget that fills itself, to lie over a picture.
QWidget* redCover(QWidget& parent, const QRect& geometry) {
    auto* cover = new QWidget(&parent);
    cover->setGeometry(geometry);
    cover->setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    cover->setPalette(red);
    return cover;
}

// Shows the window with the picture drawn all green; what the window shows, or null when its backing
// store is not an image.
QImage* showDrawnGreen(QWidget& window, Picture& picture) {
    window.show();
    settle();
    QImage* shown = shownImage(window);
    if (!shown) return nullptr;
    picture.fillRect(0, 0, static_cast<int>(picture.scaleWidth()), static_cast<int>(picture.scaleHeight()),
                     rgbColour(0, 255, 0));
    settle();
    return shown;
}

// A picture that is partly covered or hidden shows only where it is in view; once in view again it
// shows the latest drawing.
TEST(PicturePainter, APictureOnlyPartlyInViewLeavesWhatCoversItAlone) {
    offscreenApp();
    QWidget window;
    window.resize(60, 20);
    Picture picVUL("picVUL", 40, 10);
    auto* widget = new PictureWidget(picVUL, &window);
    widget->move(0, 0);
    redCover(window, QRect(30, 0, 10, 10))->raise();
    QImage* shown = showDrawnGreen(window, picVUL);
    if (!shown) GTEST_SKIP() << "the platform's backing store is not an image";
    EXPECT_EQ(at(*shown, 10, 5), 0x00FF00u);
    EXPECT_EQ(at(*shown, 35, 5), 0xFF0000u) << "the cover was painted over";

    widget->hide();
    picVUL.clear();
    picVUL.fillRect(0, 0, 10, 10, rgbColour(0, 0, 255));
    settle();
    EXPECT_NE(at(*shown, 5, 5), 0x0000FFu) << "a hidden picture was painted";
    widget->show();
    settle();
    EXPECT_EQ(at(*shown, 5, 5), 0x0000FFu);
    EXPECT_EQ(at(*shown, 15, 5), 0u);
    EXPECT_EQ(at(*shown, 35, 5), 0xFF0000u);
}

// A cover that comes over a picture after it was shown, however it comes, is left alone by the
// picture's next drawing.
TEST(PicturePainter, ACoverThatComesLaterIsLeftAlone) {
    offscreenApp();
    struct Case {
        const char* name;
        std::function<void(QWidget& cover)> arrange;  // before the picture is first shown
        std::function<void(QWidget& cover)> bring;    // then brings the cover over it
    };
    const Case cases[] = {
        {"shown", [](QWidget& c) { c.hide(); }, [](QWidget& c) { c.show(); }},
        {"raised", [](QWidget& c) { c.lower(); }, [](QWidget& c) { c.raise(); }},
        {"moved", [](QWidget& c) { c.move(45, 0); }, [](QWidget& c) { c.move(30, 0); }},
        {"grown", [](QWidget& c) { c.setGeometry(50, 0, 10, 10); }, [](QWidget& c) { c.setGeometry(30, 0, 30, 10); }},
    };
    for (bool nested : {false, true})
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + (nested ? " over the picture's parent" : ""));
        QWidget window;
        window.resize(60, 20);
        // The cover comes over the picture itself or over the widget that holds it.
        QWidget* holder = &window;
        if (nested) {
            holder = new QWidget(&window);
            holder->setGeometry(0, 0, 60, 20);
        }
        Picture picVUL("picVUL", 40, 10);
        auto* widget = new PictureWidget(picVUL, holder);
        widget->move(0, 0);
        QWidget* cover = redCover(window, QRect(30, 0, 10, 10));
        k.arrange(*cover);
        QImage* shown = showDrawnGreen(window, picVUL);
        if (!shown) GTEST_SKIP() << "the platform's backing store is not an image";
        ASSERT_EQ(at(*shown, 35, 5), 0x00FF00u) << "the picture was not shown in full";

        k.bring(*cover);
        picVUL.clear();
        picVUL.fillRect(0, 0, 40, 10, rgbColour(0, 0, 255));
        settle();
        EXPECT_EQ(at(*shown, 10, 5), 0x0000FFu);
        EXPECT_EQ(at(*shown, 35, 5), 0xFF0000u) << "the cover was painted over";
    }
}

// Once a picture or a widget that holds it moves, its drawings go to its new place.
TEST(PicturePainter, AMovedPictureIsDrawnWhereItNowStands) {
    offscreenApp();
    for (bool holderMoves : {false, true}) {
        SCOPED_TRACE(holderMoves ? "its parent moved" : "the picture moved");
        QWidget window;
        window.resize(80, 30);
        auto* holder = new QWidget(&window);
        holder->setGeometry(0, 0, 60, 20);
        Picture picVUL("picVUL", 40, 10);
        auto* widget = new PictureWidget(picVUL, holder);
        widget->move(0, 0);
        QImage* shown = showDrawnGreen(window, picVUL);
        if (!shown) GTEST_SKIP() << "the platform's backing store is not an image";
        ASSERT_EQ(at(*shown, 5, 5), 0x00FF00u);

        if (holderMoves) {
            holder->move(15, 8);
        } else {
            widget->move(15, 8);
        }
        settle();
        picVUL.clear();
        picVUL.fillRect(0, 0, 40, 10, rgbColour(0, 0, 255));
        settle();
        EXPECT_EQ(at(*shown, 16, 9), 0x0000FFu);
        EXPECT_EQ(at(*shown, 54, 17), 0x0000FFu);
        EXPECT_NE(at(*shown, 5, 5), 0x0000FFu) << "drawn where the picture stood before";
    }
}

}  // namespace
}  // namespace tarnwick

#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include "recorder/codecs.h"
#include "ui/format_chooser.h"

namespace tarnwick {
namespace {

// Runs fn on the chooser once it is up.
void whenChooserShows(std::function<void(QDialog&)> fn) {
    QTimer::singleShot(0, [fn] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        fn(*dialog);
    });
}

TEST(FormatChooserDialog, ShowsTagsAndTheirFormatsAndReturnsThePick) {
    offscreenApp();
    const auto choices = CodecRegistry().choicesFor(8000, 1);
    int current = -1;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].tagName == "CCITT u-Law" && choices[i].format.channels == 2) current = static_cast<int>(i);
    ASSERT_GE(current, 0);

    QString title, shownTag, shownFormat;
    whenChooserShows([&](QDialog& dialog) {
        title = dialog.windowTitle();
        const auto boxes = dialog.findChildren<QComboBox*>();
        ASSERT_EQ(boxes.size(), 2);
        shownTag = boxes[0]->currentText();
        shownFormat = boxes[1]->currentText();
        boxes[0]->setCurrentIndex(boxes[0]->findText("IMA ADPCM"));
        dialog.accept();
    });
    const int picked = chooseWaveFormat(nullptr, choices, current, "Select WAV output format");
    EXPECT_EQ(title, "Select WAV output format");
    EXPECT_EQ(shownTag, "CCITT u-Law");  // the held format comes preselected
    EXPECT_EQ(shownFormat, "8.000 kHz, 8 Bit, Stereo");
    ASSERT_GE(picked, 0);
    EXPECT_EQ(choices[picked].tagName, "IMA ADPCM");

    whenChooserShows([](QDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(chooseWaveFormat(nullptr, choices, current, "Select WAV output format"), -1);
}

}  // namespace
}  // namespace tarnwick
