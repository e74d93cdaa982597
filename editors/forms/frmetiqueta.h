#pragma once

#include <QDialog>

class LabelEditor;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The label editor window "Etiquetas": three tabs over the live label of the
// page, "OK" and "Cancelar". Closing in any way rebuilds the page's labels
// from what is stored.
class FrmEtiqueta : public QDialog
{
    Q_OBJECT

public:
    FrmEtiqueta(LabelEditor &editor, QWidget *parent = nullptr);
    ~FrmEtiqueta() override;

    void done(int r) override;

private:
    void mostra();
    void mostraTamanho();
    void mostraItens();
    // A number typed in a box ("," or "."); none when it is not one.
    static std::optional<double> numero(const QLineEdit *box);

    LabelEditor &m_editor;
    QLineEdit *m_left;
    QLineEdit *m_top;
    QComboBox *m_fonte;
    QLineEdit *m_tamanho;
    QLineEdit *m_altura;  // the width ("Largura")
    QLineEdit *m_largura; // the height ("Altura")
    QCheckBox *m_negrito;
    QCheckBox *m_italico;
    QCheckBox *m_borda;
    QCheckBox *m_transparente;
    QCheckBox *m_autoSize;
    QCheckBox *m_centrado;
    QComboBox *m_controlador;
    QComboBox *m_item;
    bool m_preenchido = false; // the live width and height boxes are on
    bool m_mostrando = false;
    bool m_fechado = false;
};
