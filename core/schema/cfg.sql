-- Template database CFG.mdb (read only for the program).
CREATE TABLE "Memoria" (
  "Descri" TEXT,
  "RefVar" INTEGER,
  "RefPar" INTEGER
);
CREATE TABLE "CfgVar" (
  "memória" INTEGER,
  "CfgNomeVar" TEXT,
  "Descrição" TEXT,
  "CfgPBloco" INTEGER,
  "VarNome" TEXT
);
CREATE INDEX "CfgVar_memória" ON "CfgVar" ("memória");
CREATE TABLE "CfgPar" (
  "memória" INTEGER,
  "ParNome" TEXT,
  "Descrição" TEXT,
  "ParPBloco" INTEGER
);
CREATE INDEX "CfgPar_memória" ON "CfgPar" ("memória");
