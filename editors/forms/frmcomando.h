#pragma once

#include <QDialog>

#include <array>

class CommandEditor;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The command editor window "Comandos": three tabs over one command object
// and "OK". Closing in any way rebuilds the page's command objects.
class FrmComando : public QDialog
{
    Q_OBJECT

public:
    FrmComando(CommandEditor &editor, QWidget *parent = nullptr);
    ~FrmComando() override;

    void done(int r) override;

private:
    void mostra();

    CommandEditor &m_editor;
    QButtonGroup *m_look;
    QButtonGroup *m_kind;
    QLineEdit *m_x;
    QLineEdit *m_y;
    std::array<QLineEdit *, 4> m_campos{};
    QLabel *m_preview;
    QLineEdit *m_ocorrencia;
    QGroupBox *m_grupoComando;
    QGroupBox *m_grupoMover;
    QComboBox *m_paginas;
    QPlainTextEdit *m_script;
    QLabel *m_scriptCaption;
    QGroupBox *m_relacionar;
    QComboBox *m_controlador;
    QComboBox *m_parametro;
    QLabel *m_parametroCaption;
    QGroupBox *m_figura;
    QLabel *m_figuraPreview;
    bool m_mostrando = false;
    bool m_fechado = false;
};
