-- Configuration database VTRG.MDB.
-- Booleans 0/1; date-times "yyyy-MM-dd HH:mm:ss" (local); times of day "HH:mm".
CREATE TABLE "QDV" (
  "NoQDV" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Localização" TEXT,
  "Estação" TEXT,
  "Identificador" TEXT,
  "Fone" TEXT,
  "Descrição" TEXT,
  "QtdVar" INTEGER,
  "QtdPar" INTEGER,
  "QtdHist" INTEGER,
  "DataUL" TEXT,
  "Bloco1UL" TEXT,
  "Bloco2UL" TEXT,
  "Bloco3UL" TEXT
);
CREATE TABLE "VarSettings" (
  "NoQDV" INTEGER,
  "COM" INTEGER,
  "Velocidade" INTEGER,
  "Paridade" INTEGER,
  "Bit" INTEGER,
  "StopBit" INTEGER,
  "Echo" INTEGER,
  "Modo" INTEGER,
  "Pulso" INTEGER,
  "CmdRede" TEXT,
  "DirRede" TEXT
);
CREATE INDEX "VarSettings_NoQDV" ON "VarSettings" ("NoQDV");
CREATE TABLE "Varredura" (
  "NoQDV" INTEGER,
  "Tipo" INTEGER,
  "Periodo" INTEGER,
  "Dom" INTEGER,
  "Seg" INTEGER,
  "Ter" INTEGER,
  "Qua" INTEGER,
  "Qui" INTEGER,
  "Sex" INTEGER,
  "Sab" INTEGER,
  "Rede" INTEGER
);
CREATE INDEX "Varredura_NoQDV" ON "Varredura" ("NoQDV");
CREATE TABLE "VarrDef" (
  "NoQDV" INTEGER,
  "Hora" TEXT
);
CREATE INDEX "VarrDef_NoQDV" ON "VarrDef" ("NoQDV");
CREATE TABLE "Tag" (
  "NoTag" INTEGER PRIMARY KEY AUTOINCREMENT,
  "RefQDV" INTEGER,
  "TipoRelac" INTEGER,
  "TituloTag" TEXT,
  "DescTag" TEXT
);
CREATE INDEX "Tag_RefQDV" ON "Tag" ("RefQDV");
CREATE TABLE "TipoQDV" (
  "NoQDV" INTEGER,
  "NoTag" INTEGER,
  "Tipo" INTEGER,
  "PBloco" INTEGER,
  "TituloOrig" TEXT,
  "UL" REAL
);
CREATE INDEX "TipoQDV_NoQDV" ON "TipoQDV" ("NoQDV", "Tipo");
CREATE INDEX "TipoQDV_NoTag" ON "TipoQDV" ("NoTag");
CREATE TABLE "Pagina" (
  "NoPag" INTEGER PRIMARY KEY AUTOINCREMENT,
  "descr" TEXT,
  "Relacionar" INTEGER,
  "NoQDV" INTEGER,
  "Figura" TEXT
);
CREATE TABLE "Objeto" (
  "NoObjeto" INTEGER PRIMARY KEY AUTOINCREMENT,
  "NoPagina" INTEGER,
  "Tipo" INTEGER,
  "NoTag" INTEGER,
  "NoRef" INTEGER
);
CREATE INDEX "Objeto_NoPagina" ON "Objeto" ("NoPagina");
CREATE INDEX "Objeto_NoTag" ON "Objeto" ("NoTag");
CREATE TABLE "VarPar" (
  "NoObjeto" INTEGER,
  "TipoCond" INTEGER,
  "Converter" INTEGER,
  "XMin" REAL,
  "XMax" REAL,
  "YMin" REAL,
  "YMax" REAL,
  "Unidade" TEXT,
  "NoCond" INTEGER,
  "UltimoReg" TEXT,
  "UltimoAl" INTEGER
);
CREATE INDEX "VarPar_NoObjeto" ON "VarPar" ("NoObjeto");
CREATE TABLE "CondSel" (
  "NoCond" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Título" TEXT
);
CREATE TABLE "Condição" (
  "NoCond" INTEGER,
  "Cond" INTEGER,
  "Comparar" REAL,
  "Mostrar" TEXT,
  "alarme" INTEGER
);
CREATE INDEX "Condição_NoCond" ON "Condição" ("NoCond");
CREATE TABLE "Animação" (
  "NoObjeto" INTEGER,
  "X" REAL,
  "Y" REAL,
  "bmp" INTEGER,
  "Tipo" INTEGER,
  "Cond" INTEGER,
  "VComp" REAL,
  "CondF2" INTEGER,
  "VCompF2" REAL,
  "CondF3" INTEGER,
  "VCompF3" REAL,
  "CondF4" INTEGER,
  "VCompF4" REAL,
  "ativo" INTEGER,
  "NoCond" INTEGER,
  "NaoRelac" INTEGER
);
CREATE INDEX "Animação_NoObjeto" ON "Animação" ("NoObjeto");
CREATE TABLE "Labels" (
  "NoObjeto" INTEGER,
  "Top" REAL,
  "Left" REAL,
  "Altura" REAL,
  "Largura" REAL,
  "FontName" TEXT,
  "FontSize" REAL,
  "CorFundo" INTEGER,
  "CorLetra" INTEGER,
  "Negrito" INTEGER,
  "Itálico" INTEGER,
  "AutoSize" INTEGER,
  "Borda" INTEGER,
  "Transparente" INTEGER,
  "Centrado" INTEGER
);
CREATE INDEX "Labels_NoObjeto" ON "Labels" ("NoObjeto");
CREATE TABLE "Comando" (
  "NoObjeto" INTEGER,
  "Tipo" INTEGER,
  "TipoComando" INTEGER,
  "Comando" TEXT,
  "Ocorrencia" TEXT,
  "Figura" TEXT,
  "Top" REAL,
  "Left" REAL
);
CREATE INDEX "Comando_NoObjeto" ON "Comando" ("NoObjeto");
CREATE TABLE "CmdGeral" (
  "NoCmdGeral" INTEGER PRIMARY KEY AUTOINCREMENT,
  "NoQDV" INTEGER,
  "Descrição" TEXT,
  "Comando" TEXT,
  "Ocorrencia" TEXT
);
CREATE INDEX "CmdGeral_NoQDV" ON "CmdGeral" ("NoQDV");
CREATE TABLE "CmdEsp" (
  "Index" INTEGER,
  "Descr" TEXT,
  "Script" TEXT,
  "ativo" INTEGER
);
CREATE TABLE "Senha" (
  "Nome" TEXT,
  "Senha" TEXT,
  "EditTela" INTEGER,
  "EditHist" INTEGER,
  "EnviarCmd" INTEGER,
  "ResetAvisos" INTEGER,
  "EditSenhas" INTEGER,
  "AcessoHist" INTEGER
);
CREATE TABLE "Alerta" (
  "Ocorrência" TEXT,
  "Cor" INTEGER
);
CREATE TABLE "Geral" (
  "IniModem" TEXT,
  "AddLeitura" INTEGER,
  "Tempoanim" REAL,
  "atualiza" INTEGER,
  "alarme" INTEGER,
  "Aviso1" INTEGER,
  "acesso1" INTEGER,
  "acesso2" INTEGER,
  "acesso3" INTEGER,
  "acesso4" INTEGER,
  "acesso5" INTEGER,
  "Cas" INTEGER,
  "EditorBmp" TEXT
);
