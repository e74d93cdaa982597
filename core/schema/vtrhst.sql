-- History database VTRHst.MDB (and the empty copy VTRHst.INI).
CREATE TABLE "Leitura" (
  "NoQDV" INTEGER,
  "Tipo" INTEGER,
  "Data" TEXT,
  "Bloco1" TEXT,
  "Bloco2" TEXT
);
CREATE INDEX "Leitura_NoQDV_Data" ON "Leitura" ("NoQDV", "Data");
CREATE TABLE "HISTORICO" (
  "NoHistorico" INTEGER PRIMARY KEY AUTOINCREMENT,
  "NoQDV" INTEGER,
  "Registro" TEXT
);
CREATE INDEX "HISTORICO_NoQDV" ON "HISTORICO" ("NoQDV", "NoHistorico");
CREATE TABLE "DATAHIST" (
  "NoQDV" INTEGER,
  "UltimaData" TEXT,
  "Registro" INTEGER,
  "UltimoReg" INTEGER
);
CREATE INDEX "DATAHIST_NoQDV" ON "DATAHIST" ("NoQDV");
CREATE TABLE "GERAL" (
  "NoQDV" INTEGER,
  "Periodo" INTEGER,
  "NoGraf" INTEGER,
  "NomeGraf1" TEXT,
  "NomeGraf2" TEXT,
  "NomeGraf3" TEXT,
  "NomeGraf4" TEXT,
  "NomeGraf5" TEXT,
  "NomeGraf6" TEXT
);
CREATE INDEX "GERAL_NoQDV" ON "GERAL" ("NoQDV");
