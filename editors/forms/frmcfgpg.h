#pragma once

#include <QDialog>

class PageSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The page settings window "Configuração da Página": tabs "Página",
// "Relação" and "Geral", "OK" and "Cancelar" (Escape).
class FrmCfgPg : public QDialog
{
    Q_OBJECT

public:
    FrmCfgPg(PageSettings &settings, QWidget *parent = nullptr);
    ~FrmCfgPg() override;

private:
    void mostra();

    PageSettings &m_settings;
    QTabWidget *m_tabs;
    QComboBox *m_descricao;
    QLabel *m_figura;
    QPushButton *m_editar;
    QComboBox *m_controlador;
    QCheckBox *m_naoRelacionar;
    QLineEdit *m_editor;
    bool m_mostrando = false;
};
