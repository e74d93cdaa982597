#pragma once

// Window helpers that need widgets: placing a window on the screen and
// holding a text box within a length as the operator types.

#include <QObject>

class QKeyEvent;
class QLineEdit;
class QWidget;

// Places window on its screen by a code laid out like a telephone keypad
// (1 top left ... 9 bottom right); 5 and any other code centre it. Uses the
// window's inner size and the screen's available area.
void PosicionaJanela(QWidget *window, int code);

// The key code of a key event in the numbering the key rules use (Windows
// virtual-key codes: 8 Backspace, 13 Enter, 37 to 40 arrows, 112 F1...).
int CodigoTecla(const QKeyEvent &event);

// The key rule of LimitaTexto applied to a line edit before it handles the
// key; beeps when the text is cut. Returns true when the key was let through
// untouched.
bool LimitaTexto(QLineEdit *control, int maxLength, int keyCode);

// Applies LimitaTexto to every key pressed in a line edit. Owned by the
// line edit it watches.
class LimitadorTexto : public QObject
{
    Q_OBJECT

public:
    LimitadorTexto(QLineEdit *control, int maxLength);
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }
    int maxLength() const { return m_maxLength; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_control;
    int m_maxLength;
};
