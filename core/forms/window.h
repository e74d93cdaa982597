#pragma once

// Window helpers that need widgets: placing a window on the screen and
// holding a text box within a length as the operator types.

#include <QObject>

class QAction;
class QKeyEvent;
class QLineEdit;
class QMenu;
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

// The "Paste" entry of a line edit's standard context menu (null if none).
QAction *acaoColar(const QMenu &menu);

// Holds a line edit within maxLength characters. Every key pressed goes
// through LimitaTexto first; text that arrives otherwise (an input-method
// commit such as a dead-key accent, a paste by keyboard, context menu or
// middle button, a drop) follows the same rule and goes in only as far as
// the limit leaves room, with a beep when some of it stays out. Text set by
// the program is never cut. Owned by the line edit it watches.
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
    // Inserts text at the caret (over the selection) as far as the limit
    // leaves room; beeps when some of it stays out.
    void insereLimitado(const QString &text);
    // The most characters the box may hold after an insertion.
    int limite() const;

    QLineEdit *m_control;
    int m_maxLength;
};
