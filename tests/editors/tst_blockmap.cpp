/*
 * Tests the block tab of the registry, where the items of a controller's block are listed, edited,
 * added from templates and removed. BlockRig opens a registry with one controller, selects it and
 * shows block 0, so a test starts at the point where the operator would pick an item or a
 * template. Each test drives BlockMap through the calls a dialog would make, then compares its
 * texts with the Tag and TipoQDV rows. An item is one row in each of those tables, tied by NoTag.
 * Expected dialogs are queued before the call that raises them, and done() confirms that they were
 * used.
 */
#include "editors/registryfixture.h"

#include "core/files.h"
#include "editors/blockmap.h"

#include <QFile>

namespace {

// Two items titled "X" at positions 3 and 5, and a parameter "P" at 0.
const QString TwoX = QStringLiteral(
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\", \"DescTag\") VALUES (10, 1, 0, 'X', 'primeiro');\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\", \"TituloOrig\", \"UL\") VALUES (1, 10, 0, 3, 'V04', 1.5);\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\", \"DescTag\") VALUES (11, 1, 0, 'X', 'segundo');\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\", \"TituloOrig\", \"UL\") VALUES (1, 11, 0, 5, 'V06', 2.5);\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\", \"DescTag\") VALUES (12, 1, 1, 'P', NULL);\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\", \"TituloOrig\") VALUES (1, 12, 1, 0, 'P01');\n");

// The order in the constructor matters: the template changes go in before abre(), the description
// control is bound before a controller is selected, and the block is chosen last. registry and
// desc only point to objects that rig keeps alive.
struct BlockRig
{
    explicit BlockRig(const QString &sql = {}, const QString &templates = {})
        : rig(controllers({QStringLiteral("A")}) + sql)
    {
        if (!templates.isEmpty()) {
            Database cfg;
            cfg.open(QDir(rig.folder).filePath(Files::TemplateDb));
            cfg.execScript(templates);
        }
        registry = &rig.abre();
        auto d = std::make_unique<ValueControl>();
        desc = d.get();
        registry->bloco().bindDescricao(std::move(d));
        registry->Seleciona(1);
        map().EscolheBloco(0);
    }
    BlockMap &map() { return registry->bloco(); }
    // Titles come in list order, so an index here is the index that EscolheItem() takes.
    QStringList titles()
    {
        QStringList out;
        for (const BlockMap::Item &i : map().Itens())
            out << i.titulo;
        return out;
    }
    QString pair(int noTag)
    {
        return rig.stored(QStringLiteral("SELECT t.\"TituloTag\" || '|' || IFNULL(t.\"DescTag\", '') || '|' || t.\"TipoRelac\" || '|' || "
                                         "q.\"Tipo\" || '|' || q.\"PBloco\" || '|' || q.\"TituloOrig\" FROM \"Tag\" t, \"TipoQDV\" q "
                                         "WHERE t.\"NoTag\" = q.\"NoTag\" AND t.\"NoTag\" = ?"),
                          {noTag})
            .toString();
    }
    RegistryRig rig;
    ControllerRegistry *registry = nullptr;
    ValueControl *desc = nullptr;
};

} // namespace

class TestBlockMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockChoice()
    {
        BlockRig b(TwoX);
        QCOMPARE(b.titles(), (QStringList{QStringLiteral("X"), QStringLiteral("X")}));
        // The text shows the first title although no item is current, so TxtItem alone does not
        // tell whether an item was picked; itemAtual() does, with 0 for none.
        QCOMPARE(b.map().TxtItem, QStringLiteral("X"));
        // Nothing picked: blank description and template name.
        QCOMPARE(b.map().itemAtual(), 0);
        QVERIFY(b.desc->value.isNull());
        QVERIFY(b.map().TituloOrig.isEmpty());
        // The block number matches Tipo in TipoQDV: 0 lists the two X items, 1 lists the parameter
        // P.
        b.map().EscolheBloco(1);
        QCOMPARE(b.titles(), QStringList{QStringLiteral("P")});
    }

    // Equal titles: each entry is its own item, by key.
    void equalTitlesByKey()
    {
        BlockRig b(TwoX);
        // Index 1 is the second X, with key 11. Key, position, template name, last value and
        // description must all come from that one, which a search by title would miss by stopping
        // at key 10.
        b.map().EscolheItem(1);
        QCOMPARE(b.map().itemAtual(), 11);
        QCOMPARE(b.map().TxtPosicao, QStringLiteral("5"));
        QCOMPARE(b.map().TituloOrig, QStringLiteral("V06"));
        QCOMPARE(b.map().UltimoValor, QStringLiteral("2.5"));
        QCOMPARE(b.desc->value.toString(), QStringLiteral("segundo"));
        QVERIFY(b.map().RemoverHabilitado);
        // "Remover" answered No changes nothing; Yes removes that pair alone.
        b.rig.dialogs.expectMessage(Dialogs::Answer::No, QStringLiteral("Confirma remover \"X\"?"), QStringLiteral("Remover"));
        b.map().Remover();
        QCOMPARE(b.rig.count(QStringLiteral("Tag")), 3);
        b.rig.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma remover \"X\"?"), QStringLiteral("Remover"));
        b.map().Remover();
        // Both rows of the pair have to go. The question names only the title, the same for both
        // items, so the keys are what shows that the right one was removed.
        QCOMPARE(b.rig.count(QStringLiteral("Tag"), QStringLiteral("\"NoTag\" = 11")), 0);
        QCOMPARE(b.rig.count(QStringLiteral("TipoQDV"), QStringLiteral("\"NoTag\" = 11")), 0);
        QCOMPARE(b.pair(10), QStringLiteral("X|primeiro|0|0|3|V04"));
        QCOMPARE(b.titles(), QStringList{QStringLiteral("X")});
        QVERIFY(b.map().TxtPosicao.isEmpty());
        QCOMPARE(b.map().itemAtual(), 0);
        QVERIFY(b.rig.dialogs.done());
    }

    // A description typed is written when another item becomes current.
    void descriptionBound()
    {
        BlockRig b(TwoX);
        b.map().EscolheItem(0);
        b.desc->value = QStringLiteral("novo texto");
        // Setting the value of a ValueControl raises no event, so this call stands for the
        // operator's typing and tells the map that the description changed.
        b.map().EditaItem();
        b.map().EscolheItem(1);
        QCOMPARE(b.pair(10), QStringLiteral("X|novo texto|0|0|3|V04"));
        // The typed text must be saved under key 10 before the control is loaded for key 11; in
        // the other order it would be lost or land on the wrong item.
        QCOMPARE(b.pair(11), QStringLiteral("X|segundo|0|0|5|V06"));
    }

    void rename()
    {
        BlockRig b(TwoX);
        b.map().EscolheItem(1);
        b.map().EditaTitulo(QStringLiteral("Nível"));
        QVERIFY(b.map().AdicionarHabilitado);
        // Atualizar() changes the title in place: the key stays 11, the position stays 5 and the
        // count of tags stays 3. The list keeps its order too, since sorting by title would put
        // the new name before X.
        b.map().Atualizar();
        QCOMPARE(b.pair(11), QStringLiteral("Nível|segundo|0|0|5|V06"));
        QCOMPARE(b.titles(), (QStringList{QStringLiteral("X"), QStringLiteral("Nível")}));
        QCOMPARE(b.map().itemAtual(), 11);
        QCOMPARE(b.map().TxtPosicao, QStringLiteral("5"));
        QCOMPARE(b.rig.count(QStringLiteral("Tag")), 3);
    }

    // Repeated "Adicionar" adds the templates in a row, starting over after the last.
    void repeatedAddWraps()
    {
        BlockRig b;
        QCOMPARE(b.map().Memorias, (QStringList{QStringLiteral("QDV-16 Registrador"), QStringLiteral("QDV-32 Controlador")}));
        QCOMPARE(b.map().memoria(), -1);
        b.map().EscolheMemoria(0);
        QCOMPARE(b.map().Variaveis().size(), 16);
        // Indexes start at 0, so 14 is V15 of the 16 templates. Adding it moves the choice on to
        // V16, and adding that one, the last, moves it back to V01.
        b.map().EscolheVariavel(14);
        QVERIFY(b.map().AdicionarHabilitado);
        b.map().Adicionar();
        QCOMPARE(b.map().TxtVariavel, QStringLiteral("V16"));
        b.map().Adicionar();
        QCOMPARE(b.map().TxtVariavel, QStringLiteral("V01"));
        b.map().Adicionar();
        // Items are listed in the order they were added, not by position: V01 has position 0 and
        // still comes last.
        QCOMPARE(b.titles(), (QStringList{QStringLiteral("V15"), QStringLiteral("V16"), QStringLiteral("V01")}));
        // The item just added is current, with its position.
        QCOMPARE(b.map().TxtItem, QStringLiteral("V01"));
        QCOMPARE(b.map().TxtPosicao, QStringLiteral("0"));
        QCOMPARE(b.pair(b.map().itemAtual()), QStringLiteral("V01|Variável 1|0|0|0|V01"));
        QCOMPARE(b.rig.count(QStringLiteral("TipoQDV"), QStringLiteral("\"NoQDV\" = 1 AND \"Tipo\" = 0")), 3);
        QVERIFY(b.rig.dialogs.done());
    }

    // Both memory types name a "V01": each item comes from the chosen type.
    void typesSharingNames()
    {
        // Out of the box the two types could give equal items, so type 2 gets positions raised by
        // 100 and descriptions marked M2. A template taken from the wrong type then shows in the
        // stored pair.
        BlockRig b({}, QStringLiteral("UPDATE \"CfgVar\" SET \"CfgPBloco\" = \"CfgPBloco\" + 100, "
                                      "\"Descrição\" = 'M2 ' || \"Descrição\" WHERE \"memória\" = 2;\n"));
        b.map().EscolheMemoria(1);
        // Typing a name picks the template of that name within the chosen type, here index 0. Its
        // position is 0 + 100 = 100, and the next one, V02, has 1 + 100 = 101.
        b.map().DigitaVariavel(QStringLiteral("V01"));
        QCOMPARE(b.map().variavelAtual(), 0);
        b.map().Adicionar();
        QCOMPARE(b.pair(b.map().itemAtual()), QStringLiteral("V01|M2 Variável 1|0|0|100|V01"));
        // Advanced by picking: the next item is wholly V02 of the same type.
        b.map().Adicionar();
        QCOMPARE(b.pair(b.map().itemAtual()), QStringLiteral("V02|M2 Variável 2|0|0|101|V02"));
        QVERIFY(b.rig.dialogs.done());
    }

    void longNamesCut()
    {
        // The name has 27 characters. Its first 20 end in the space after "da", and the
        // comparisons below expect that space to be kept.
        const QString longo = QStringLiteral("Pressão de saída da bomba 1");
        BlockRig b({}, QStringLiteral("UPDATE \"CfgPar\" SET \"ParNome\" = '%1' WHERE \"memória\" = 1 AND \"ParPBloco\" = 0;\n"
                                      "UPDATE \"CfgVar\" SET \"CfgNomeVar\" = '%1' WHERE \"memória\" = 1 AND \"CfgPBloco\" = 0;\n")
                           .arg(longo));
        b.map().EscolheMemoria(0);
        b.map().EscolheParametro(0);
        // escolha() tells which kind Adicionar() will add: 1 after picking a parameter, 0 after
        // picking a variable. The last pick decides, so the variable chosen further down takes
        // over from the parameter.
        QCOMPARE(b.map().escolha(), 1);
        QCOMPARE(b.map().TxtParametro, longo.left(20));
        b.map().Adicionar();
        // Only the title is cut to 20 characters; TituloOrig keeps the full template name.
        QCOMPARE(b.pair(b.map().itemAtual()), longo.left(20) + QStringLiteral("|Parâmetro 1|1|1|0|") + longo);
        b.map().EscolheVariavel(0);
        QCOMPARE(b.map().escolha(), 0);
        b.map().Adicionar();
        QCOMPARE(b.pair(b.map().itemAtual()), longo.left(20) + QStringLiteral("|Variável 1|0|0|0|") + longo);
        QVERIFY(b.rig.dialogs.done());
    }

    void illegal_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("both empty") << QString();
        QTest::newRow("no such template") << QStringLiteral("V99");
    }
    void illegal()
    {
        QFETCH(QString, typed);
        BlockRig b;
        b.map().EscolheMemoria(0);
        // The empty row leaves the template untouched, as choosing a memory type alone picks none.
        // V99 is typed but lies outside the 16 variables of the type.
        if (!typed.isEmpty())
            b.map().DigitaVariavel(typed);
        // With no current item this must do nothing and ask nothing, which is why the message is
        // expected only after it. Adicionar() then refuses and leaves both tables empty.
        b.map().Atualizar();
        b.rig.dialogs.expectMessage(Dialogs::Answer::Ok,
                                    QStringLiteral("O item a ser adicionado não existe!\r\nSelecione em 'Adicionar' e 'Tipo'\r\n"
                                                   "um novo conjunto de itens."),
                                    QStringLiteral("Operação ilegal!"));
        b.map().Adicionar();
        QCOMPARE(b.rig.count(QStringLiteral("Tag")), 0);
        QCOMPARE(b.rig.count(QStringLiteral("TipoQDV")), 0);
        QVERIFY(b.rig.dialogs.done());
    }

    // The spin takes the item at the position, with its own tag.
    void spin()
    {
        BlockRig b(TwoX);
        b.map().TxtPosicao = QStringLiteral("4");
        // The step goes from 4 to 5, where item 11 stands. The title alone could be either X, so
        // key, description and template name are checked as well.
        b.map().SpinPosicao(1);
        QCOMPARE(b.map().TxtPosicao, QStringLiteral("5"));
        QCOMPARE(b.map().itemAtual(), 11);
        QCOMPARE(b.map().TxtItem, QStringLiteral("X"));
        QCOMPARE(b.desc->value.toString(), QStringLiteral("segundo"));
        QCOMPARE(b.map().TituloOrig, QStringLiteral("V06"));
        // An empty position: nothing current, and edits and "Remover" do nothing.
        b.map().SpinPosicao(1);
        QCOMPARE(b.map().itemAtual(), 0);
        QVERIFY(b.map().TxtItem.isEmpty());
        QVERIFY(b.desc->value.isNull());
        QVERIFY(b.map().TituloOrig.isEmpty());
        QVERIFY(b.map().RemoverHabilitado);
        // The button stays enabled at an empty position, so Remover() itself has to cope with no
        // current item. No dialog is queued for these four calls, so none of them may ask
        // anything.
        b.map().Remover();
        b.map().EditaTitulo(QStringLiteral("outro"));
        b.map().Atualizar();
        b.map().EnterPosicao();
        QCOMPARE(b.rig.count(QStringLiteral("Tag")), 3);
        QCOMPARE(b.pair(10), QStringLiteral("X|primeiro|0|0|3|V04"));
        // The bounds of the spin.
        b.map().TxtPosicao = QStringLiteral("1");
        // The spin stops at 1 and at 30000. Position 0 is out of its reach but can be typed, as
        // typedPosition() shows.
        b.map().SpinPosicao(-1);
        QCOMPARE(b.map().TxtPosicao, QStringLiteral("1"));
        b.map().TxtPosicao = QStringLiteral("30000");
        b.map().SpinPosicao(1);
        QCOMPARE(b.map().TxtPosicao, QStringLiteral("30000"));
        QVERIFY(b.rig.dialogs.done());
    }

    void typedPosition_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer"); // -1: refused, no question
        // The value expected in PBloco afterwards: the 5 that item 11 starts with when the change
        // is declined or refused.
        QTest::addColumn<int>("stored");
        QTest::newRow("12 Yes") << QStringLiteral("12") << int(Dialogs::Answer::Yes) << 12;
        QTest::newRow("12 No") << QStringLiteral("12") << int(Dialogs::Answer::No) << 5;
        QTest::newRow("0 Yes") << QStringLiteral("0") << int(Dialogs::Answer::Yes) << 0;
        // The fraction is cut off, not rounded: 12.7 is stored as 12, not 13.
        QTest::newRow("12.7 Yes") << QStringLiteral("12.7") << int(Dialogs::Answer::Yes) << 12;
        QTest::newRow("abc") << QStringLiteral("abc") << -1 << 5;
        QTest::newRow("-1") << QStringLiteral("-1") << -1 << 5;
        QTest::newRow("30001") << QStringLiteral("30001") << -1 << 5;
    }
    void typedPosition()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(int, stored);
        BlockRig b(TwoX);
        b.map().EscolheItem(1);
        b.map().TeclaPosicao();
        QCOMPARE(b.map().Ajuda, QStringLiteral("Pressione a tecla \"Enter\" para gravar este valor."));
        b.map().TxtPosicao = typed;
        // A refused text brings up the message alone. An accepted one brings up the question, and
        // only a Yes writes it.
        if (answer < 0)
            b.rig.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("\"Posição\" aceita um número inteiro de 0 a 30000"));
        else
            b.rig.dialogs.expectMessage(Dialogs::Answer(answer), QStringLiteral("Confirma alteração da posição no bloco?"),
                                        QStringLiteral("Gravar"));
        b.map().EnterPosicao();
        QVERIFY(b.map().Ajuda.isEmpty());
        // Written at once, to that item.
        QCOMPARE(b.rig.stored(QStringLiteral("SELECT \"PBloco\" FROM \"TipoQDV\" WHERE \"NoTag\" = 11")).toInt(), stored);
        QCOMPARE(b.rig.stored(QStringLiteral("SELECT \"PBloco\" FROM \"TipoQDV\" WHERE \"NoTag\" = 10")).toInt(), 3);
        // The text goes back to what is stored, so "abc" or a declined 12 shows 5 again, and 12.7
        // shows 12.
        QCOMPARE(b.map().TxtPosicao, QString::number(stored));
        QVERIFY(b.rig.dialogs.done());
    }

    // The help line warns of a position another item has, or beyond the block.
    void positionWarnings_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("warning");
        QTest::newRow("free") << QStringLiteral("7") << QString();
        // Item 10 holds position 3. The change is still written after the Yes: the warning informs
        // and does not block.
        QTest::newRow("taken") << QStringLiteral("3") << QStringLiteral("Atenção: a posição 3 também é de outro item deste bloco.");
        // Positions count from 0, so a block of 16 elements ends at 15 and 16 is the first one
        // beyond it.
        QTest::newRow("beyond") << QStringLiteral("16")
                                << QStringLiteral("Atenção: a posição 16 está além do tamanho do bloco (16 elementos).");
    }
    void positionWarnings()
    {
        QFETCH(QString, typed);
        QFETCH(QString, warning);
        BlockRig b(TwoX);
        b.map().EscolheItem(1);
        QVERIFY(b.map().Ajuda.isEmpty());
        b.map().TxtPosicao = typed;
        b.rig.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma alteração"));
        b.map().EnterPosicao();
        QCOMPARE(b.map().Ajuda, warning);
        // Picking the other item of a shared position warns too.
        b.map().EscolheItem(0);
        // Item 10 is at position 3, so picking it warns only in the row that moved item 11 there
        // too. In the other rows the help line is empty again, even after the warning about 16.
        QCOMPARE(b.map().Ajuda.isEmpty(), typed != QStringLiteral("3"));
        QVERIFY(b.rig.dialogs.done());
    }

    void missingTemplates()
    {
        RegistryRig rig(controllers({QStringLiteral("A")}));
        // The file has to go after the station is made and before abre(). BlockRig does both in
        // its constructor, so this test uses RegistryRig directly.
        QVERIFY(QFile::remove(QDir(rig.folder).filePath(Files::TemplateDb)));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.bloco().Memorias.isEmpty());
        QVERIFY(r.bloco().Aviso.contains(Files::TemplateDb));
        // Index 0 points at nothing while Memorias is empty; the call must be accepted and leave
        // the variable list empty.
        r.bloco().EscolheMemoria(0);
        QVERIFY(r.bloco().Variaveis().isEmpty());
    }

    // Selecting another controller starts the tab over.
    void newController()
    {
        BlockRig b(TwoX);
        b.map().EscolheItem(0);
        // The rig starts with controller 1 only, so the new one gets number 2. It has no items
        // yet, which makes a leftover X or a leftover current key easy to see.
        b.registry->AdicionaNovo();
        QVERIFY(b.registry->Seleciona(2));
        // The flag tells the dialog to start the tab over. There is no dialog here, so the test
        // chooses the block itself.
        QVERIFY(b.registry->ReiniciaBloco);
        b.map().EscolheBloco(0);
        QVERIFY(b.titles().isEmpty());
        QCOMPARE(b.map().itemAtual(), 0);
    }
};

// The guiless main creates only a QCoreApplication, so nothing in these tests may create a widget;
// value controls make that possible.
QTEST_GUILESS_MAIN(TestBlockMap)
#include "tst_blockmap.moc"
