#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ControllerRegistry;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class Timer;

// The controller registry "Cadastro dos Controladores": six tabs over the
// registry engine (editors/controllerregistry.h), a help line and "OK".
// OK, Escape and the close box all run the engine's closing steps, once;
// the dialog finishes only when they are done.
class CadastroQDV : public QDialog
{
    Q_OBJECT

public:
    // Binds its controls to the registry and runs its opening steps.
    explicit CadastroQDV(ControllerRegistry &registry, QWidget *parent = nullptr);
    ~CadastroQDV() override;

    // The text of the help line.
    QString ajuda() const;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *criaIdentificacao();
    QWidget *criaDescricao();
    QWidget *criaComunicacao();
    QWidget *criaBloco();
    QWidget *criaLeitura();
    QWidget *criaConfig();
    void liga();
    void fecha();

    void mostraLista();
    void mostraRegistro();
    void mostraModo();
    void mostraTipo();
    void mostraHoras();
    void mostraProxima();
    void mostraBloco();
    void setEditavel(bool on);
    void setAjuda(const QString &text);
    // The dialog's background, the tab strip and its pages, and the frames
    // that empty the help line.
    bool fundo(const QObject *w) const;
    void armaRelogio();
    void clicaAba(int index);
    void clicaDia();
    void incluiHora();
    QCoro::Task<> remove();

    ControllerRegistry &m_reg;
    bool m_mostrando = false;
    bool m_fechando = false;
    bool m_ajudaDoBloco = false; // the help line shows the block tab's text
    std::optional<QCoro::Task<>> m_remocao;
    std::unique_ptr<Timer> m_relogio; // fires at every minute: "Próxima leitura"

    QTabWidget *m_tabs = nullptr;
    QLabel *m_ajuda = nullptr;
    QPushButton *m_ok = nullptr;

    // "Identificação" and "Descrição".
    QListWidget *m_lista = nullptr;
    QGroupBox *m_identidade = nullptr;
    QLineEdit *m_local = nullptr;
    QComboBox *m_estacao = nullptr;
    QLabel *m_lblEstacao = nullptr;
    QLineEdit *m_ident = nullptr;
    QLineEdit *m_fone = nullptr;
    QPushButton *m_adicionar = nullptr;
    QPushButton *m_remover = nullptr;
    QPlainTextEdit *m_descricao = nullptr;

    // "Comunicação".
    QWidget *m_comunicacao = nullptr;
    QList<QGroupBox *> m_frames;
    QButtonGroup *m_modo = nullptr;
    QGroupBox *m_discagem = nullptr;
    QGroupBox *m_echo = nullptr;
    QList<QLabel *> m_portas;

    // "Config.".
    QLineEdit *m_qtdVar = nullptr;
    QLineEdit *m_qtdPar = nullptr;
    QLineEdit *m_qtdHist = nullptr;
    QLineEdit *m_iniModem = nullptr;
    QLineEdit *m_tempoanim = nullptr;
    QCheckBox *m_atualiza = nullptr;
    QCheckBox *m_addLeitura = nullptr;

    // "Leitura".
    QWidget *m_leitura = nullptr;
    QList<QCheckBox *> m_dias;
    QButtonGroup *m_tipo = nullptr;
    QButtonGroup *m_periodo = nullptr;
    QGroupBox *m_frameTipo = nullptr;
    QGroupBox *m_periodico = nullptr;
    QGroupBox *m_definido = nullptr;
    QLineEdit *m_hora = nullptr;
    QLineEdit *m_minuto = nullptr;
    QToolButton *m_spinCima = nullptr;
    QToolButton *m_spinBaixo = nullptr;
    QListWidget *m_horas = nullptr;
    QLabel *m_proxima = nullptr;

    // "Bloco".
    QGroupBox *m_frameBloco = nullptr;
    QButtonGroup *m_escolha = nullptr;
    QLineEdit *m_posicao = nullptr;
    QToolButton *m_posCima = nullptr;
    QToolButton *m_posBaixo = nullptr;
    QLabel *m_tituloOrig = nullptr;
    QLabel *m_ul = nullptr;
    QPlainTextEdit *m_descTag = nullptr;
    QComboBox *m_itens = nullptr;
    QPushButton *m_addItem = nullptr;
    QPushButton *m_atuItem = nullptr;
    QPushButton *m_remItem = nullptr;
    QComboBox *m_memoria = nullptr;
    QComboBox *m_variavel = nullptr;
    QComboBox *m_parametro = nullptr;
};
