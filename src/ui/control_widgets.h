#pragma once
// The widget of each kind of control, as the form view places it: how it is made, how the
// operator's input on it reaches the model, and how it is written from the model. One function a
// kind (the text box in makeTextBox, the log pane in makeTextPane, ...); makeControlWidget picks it.

#include <QString>
#include <functional>
#include <string>

#include "controls/controls.h"

class QLabel;
class QWidget;

namespace tarnwick {

// A control's widget and what the view runs to keep it in step with the model.
struct ControlWidget {
    QWidget* widget = nullptr;
    // Writes the control's own state (text, value, items) into the widget.
    std::function<void()> refreshValue;
    // Set for controls that change many times a second (pictures, log panes): what a change runs
    // instead of a full refresh.
    std::function<void()> quickChange;
    // The tool tip, when it shows more than the model's (a slider's value).
    std::function<QString()> toolTip;
};

// What a widget asks of its view.
struct ControlHooks {
    // Runs the operator's input on the model, then shows what the model made of it (a typing style
    // may have dropped characters, a selected option stays selected). Does nothing while the widget
    // is written from the model.
    std::function<void(const std::function<void()>&)> input;
    // Writes the whole control into its widget again.
    std::function<void()> refresh;
};

// Makes the widget for any kind of control; a control without input of its own shows as a label.
ControlWidget makeControlWidget(Control& c, QWidget* parent, const ControlHooks& hooks);

// Positions and widths in the models are twips.
constexpr double kTwipsPerPixel = 15.0;

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
// Window texts break lines with CR LF; Qt's widgets with LF alone.
QString toDisplay(const std::string& s);
// Qt reads a tool tip that looks like markup as markup; escaped so it always shows as typed.
QString plainToolTip(const std::string& s);
// A label that never reads its text as markup: captions may carry text from the network.
QLabel* plainLabel(const QString& text, QWidget* parent);
// The operator's input runs model handlers from inside Qt's event delivery, which must not see an
// exception: caught here, reported as every handler boundary does, and passed over.
void guarded(const Control& c, const std::function<void()>& fn);

}  // namespace tarnwick
