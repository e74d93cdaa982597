#pragma once

#include <QDialog>

#include <array>

class ItemEditor;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The display item editor window "Configuração": tabs "Seleção",
// "Conversão" and "Condições", and "OK" (Escape). Closing in any way commits
// the unit being typed and reloads the side panel.
class FrmCfgItens : public QDialog
{
    Q_OBJECT

public:
    FrmCfgItens(ItemEditor &editor, QWidget *parent = nullptr);
    ~FrmCfgItens() override;

    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mostra();
    bool gravaLinha();

    ItemEditor &m_editor;
    QComboBox *m_tag;
    QListWidget *m_lista;
    QCheckBox *m_converter;
    std::array<QLineEdit *, 4> m_faixa{};
    QComboBox *m_padrao;
    QButtonGroup *m_apresentacao;
    QLineEdit *m_unidade;
    QGroupBox *m_condicoes;
    QButtonGroup *m_cond;
    QCheckBox *m_alarme;
    QLineEdit *m_comparar;
    QLineEdit *m_mostrar;
    QPushButton *m_adicionarLinha;
    QPushButton *m_removerLinha;
    QComboBox *m_conjunto;
    QPushButton *m_acrescenta;
    bool m_mostrando = false;
    bool m_fechado = false;
};
