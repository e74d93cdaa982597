/*
 * Declares a dialog that keeps its widgets and two flags, while the values it shows and changes
 * live in an editor object passed in by reference.
 */
#pragma once

#include <QDialog>

#include <array>

class AnimationEditor;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The animation editor window "Animação": tabs "Tipo", "Relação" and
// "Condições" over "Remover", "Editar", "OK" and "Cancelar" (Escape).
class FrmCfgAnim : public QDialog
{
    Q_OBJECT

public:
    FrmCfgAnim(AnimationEditor &editor, QWidget *parent = nullptr);
    ~FrmCfgAnim() override;

    void done(int r) override;

private:
    void mostra();
    void mostraQuadro();

    // Held by reference, so the editor must outlive this window.
    AnimationEditor &m_editor;
    QButtonGroup *m_tipo;
    QLabel *m_preview;
    QLineEdit *m_x;
    QLineEdit *m_y;
    QComboBox *m_controlador;
    QComboBox *m_tag;
    QCheckBox *m_naoRelacionar;
    QGroupBox *m_frame;
    QButtonGroup *m_cond;
    // The button with id 3 in m_cond, kept apart because mostra() changes its caption.
    QRadioButton *m_quarta;
    QLabel *m_compararCaption;
    QLineEdit *m_comparar;
    QPushButton *m_aplicar;
    QLabel *m_nota;
    std::array<QPushButton *, 4> m_figuras{};
    bool m_mostrando = false;
    bool m_fechado = false;
};
