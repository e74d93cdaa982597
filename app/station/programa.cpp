#include "app/station/programa.h"

#include "core/forms/form1.h"
#include "core/helpers.h"
#include "editors/forms/editors.h"
#include "editors/forms/pageobjecteditors.h"
#include "history/archive.h"
#include "history/forms/historico.h"
#include "history/forms/leituras.h"
#include "link/forms/comunicacao.h"
#include "link/forms/controlleroverview.h"
#include "mqtt/forms/publicacaomqtt.h"
#include "network/forms/rede.h"
#include "notify/forms/avisos.h"
#include "print/forms/printing.h"
#include "print/forms/stationprinter.h"
#include "print/printerservice.h"
#include "screen/forms/ocorrencias.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"
#include "script/forms/cmdesp.h"
#include "script/pagecommands.h"
#include "script/windows.h"
#include "tools/forms/operatortools.h"
#include "tools/terminal.h"
#include "users/forms/usuarios.h"
#include "web/forms/acessoweb.h"

Programa::Programa(Form1 &window, Dialogs &dialogs, QObject *parent)
    : QObject(parent), m_window(window), m_dialogs(dialogs)
{
    Principal &principal = window.principal();
    m_printing = std::make_unique<Printing>(principal);
    m_printing->ligaJanela(window);
    m_comunicacao = std::make_unique<Comunicacao>(principal);
    m_comunicacao->setImpressora(&m_printing->impressora());
    m_comunicacao->ligaJanela(window);
    m_visao = std::make_unique<ControllerOverview>(principal, *m_comunicacao);
    m_visao->ligaJanela(window);
    m_usuarios = std::make_unique<Usuarios>(principal);
    m_usuarios->ligaJanela(window);
    UserAccess &acessos = m_usuarios->acessos();
    m_tela = std::make_unique<SupervisionScreen>(principal, m_comunicacao.get());
    m_tela->ligaJanela(window);
    m_tela->setEstado(&m_visao->status());
    // "&Editar Objetos da Página" asks for right 1 under the flag acesso1.
    m_tela->edicao().autoriza = [a = &acessos]() { return a->Autoriza(1, 1); };
    m_editores = std::make_unique<PageObjectEditors>(principal, *m_tela);
    m_editores->ligaJanela(window);
    m_ocorrencias = std::make_unique<Ocorrencias>(principal, *m_comunicacao, acessos);
    m_ocorrencias->setImpressora(&m_printing->impressora());
    m_ocorrencias->ligaJanela(window);
    m_tela->pagina().setValores(&m_ocorrencias->itens());

    m_ferramentas = std::make_unique<OperatorTools>(principal, *m_comunicacao, acessos);
    m_ferramentas->ligaJanela(window);
    // The terminal prints on the station's printer.
    m_ferramentas->ImprimeTerminal = [this](const QString &text) {
        ImprimeDocumento(&m_printing->impressora(), m_dialogs, QStringLiteral("Terminal"),
                         QStringLiteral("o texto não foi impresso"),
                         [&text](QPagedPaintDevice &device) { return DesenhaTextoTerminal(device, text) > 0; });
    };

    m_leituras = std::make_unique<Leituras>(principal, *m_comunicacao, acessos, &m_ocorrencias->itens());
    m_leituras->setPagina(&m_tela->pagina());
    m_leituras->ligaJanela(window);
    m_editors = std::make_unique<Editors>(principal, *m_comunicacao, acessos);
    m_editors->ligaJanela(window);
    // "Configurar Controlador" of the object menu is the registry's entry, with its guard.
    m_tela->edicao().editores.controlador = [this]() {
        if (!m_registro || m_registro->isReady())
            m_registro.emplace(m_editors->CadastrarControladores());
    };
    m_historico = std::make_unique<Historico>(principal, *m_comunicacao);
    m_historico->setPrinter(&m_printing->impressora().printer());
    m_historico->ligaJanela(window);
    // The graph window's return to the current history is the archive's own.
    m_historico->setVoltaHistorico(
        [this]() { return m_leituras->arquivo().VoltarHistoricoAtual() == HistoryArchive::Result::Done; });

    m_especiais = std::make_unique<ComandosEspeciais>(principal, *m_comunicacao, acessos);
    m_especiais->ligaJanela(window);
    // The windows a script's MOSTRAR opens, each its own part's.
    ScriptWindows &janelas = m_especiais->janelas();
    janelas.registra(QStringLiteral("ALARMES"), [o = m_ocorrencias.get()]() { return o->AbreOcorrencias(); });
    janelas.registra(QStringLiteral("GRAFICO"), [h = m_historico.get()]() { return h->MostraGraficos(); });
    janelas.registra(QStringLiteral("HISTORICO"), [l = m_leituras.get()]() { return l->MostraHistorico(); });
    janelas.registra(QStringLiteral("CADASTRAR_QDV"), [e = m_editors.get()]() { return e->CadastrarControladores(); });
    m_ferramentas->registraMostrar(
        [&janelas](const QString &name, std::function<QCoro::Task<>()> opener) { janelas.registra(name, opener); });
    ligaComandosDaPagina();

    // The network role: the cycle, the store, the tools and the registry ask it.
    m_rede = std::make_unique<Rede>(principal, *m_comunicacao, acessos);
    m_rede->ligaEditores(*m_editors);
    m_rede->ligaFerramentas(*m_ferramentas);

    // The parts beyond the desk, once the network role is known; their
    // settings entries end "&Configurações" in this order.
    // The notifications follow the occurrences and the cycle.
    m_avisos = std::make_unique<Avisos>(principal, *m_comunicacao, *m_ocorrencias, acessos);
    m_avisos->ligaJanela(window);
    // The browser view: off unless the station's settings turn it on.
    m_web = std::make_unique<AcessoWeb>(principal, *m_comunicacao, m_visao->status(), m_ocorrencias->log(), acessos);
    m_web->ligaJanela(window);
    // The publishing to an MQTT broker.
    m_mqtt = std::make_unique<PublicacaoMqtt>(principal, *m_comunicacao, *m_visao, *m_ocorrencias, acessos);
    m_mqtt->ligaJanela(window);
}

// Defined here because the header only forward-declares the parts, and unique_ptr needs their
// complete types to delete them.
Programa::~Programa() = default;

void Programa::ligaComandosDaPagina()
{
    // A click on a page's command object runs its command; after a push
    // button the focus goes to the navigation, so Page Up and Page Down work.
    PageDisplay &pagina = m_tela->pagina();
    m_especiais->comandos().LimpaMarcaUltimaPagina = [&pagina]() {
        pagina.MarcaInicio = false;
        pagina.MarcaFim = false;
    };
    m_especiais->comandos().NavegacaoLiberada = [&pagina]() { return pagina.SSPanel10Enabled; };
    connect(&pagina, &PageDisplay::comandoClicado, this, [this, &pagina](int kind, int index) {
        const auto &lista = kind == PageDisplay::Figura ? pagina.Image1 : pagina.CmdComando;
        if (index < 0 || index >= int(lista.size()) || (m_comando && !m_comando->isReady()))
            return;
        const int noObjeto = int(ValorNumerico(CampoCsv(lista[size_t(index)].Tag, 1)));
        m_comando.emplace(m_especiais->comandos().ExecutaComando(noObjeto));
        if (kind == PageDisplay::Botao)
            if (auto *b = m_window.findChild<QWidget *>(QStringLiteral("CmdMoveTela(1)")))
                b->setFocus();
    });
}
