'use strict';
// The station in the browser: the pages as the desk draws them, the
// occurrences, the controllers' status and the history charts, kept up to
// date by the live messages of the WebSocket.
(function () {
  const estado = { paginas: [], atual: null, dadosPagina: null, controladores: [], grafico: null, ws: null, quadro: 0 };
  const $ = (id) => document.getElementById(id);

  function el(tag, classe, texto) {
    const e = document.createElement(tag);
    if (classe) e.className = classe;
    if (texto !== undefined && texto !== null) e.textContent = texto;
    return e;
  }

  async function api(caminho) {
    const r = await fetch(caminho, { credentials: 'same-origin', cache: 'no-store' });
    if (r.status === 401) { location.href = '/'; throw new Error('sem sessão'); }
    if (!r.ok) throw new Error((await r.json()).erro || r.statusText);
    return r.json();
  }

  function hora(iso) {
    if (!iso) return '';
    const d = new Date(iso);
    return d.toLocaleString('pt-BR');
  }

  // ------------------------------------------------------------ pages
  function desenhaPagina(p) {
    estado.dadosPagina = p;
    $('titulo-pagina').textContent = p.descricao;
    $('controlador').textContent = p.controlador || '';
    const area = $('pagina');
    area.replaceChildren();
    area.style.width = (p.largura || 640) + 'px';
    area.style.height = (p.altura || 480) + 'px';
    if (p.figura) {
      const f = el('img', 'fundo');
      f.src = p.figura;
      f.alt = '';
      area.appendChild(f);
    }
    for (const a of p.animacoes) {
      const i = el('img', 'animacao');
      i.id = 'ani-' + a.noObjeto;
      i.dataset.quadros = a.quadros;
      i.dataset.animada = a.animada ? '1' : '';
      i.src = a.quadros + (a.animada ? estado.quadro : a.quadro);
      i.alt = '';
      place(i, a);
      area.appendChild(i);
    }
    for (const c of p.comandos) {
      let e;
      if (c.tipo === 'botao') {
        e = el('button', 'botao');
        e.disabled = true;
      } else if (c.figura) {
        e = el('img', 'figura');
        e.src = c.figura;
        e.alt = '';
      } else {
        e = el('div', 'figura vazia');
      }
      e.id = 'cmd-' + c.noObjeto;
      e.title = 'Comando (somente no programa)';
      place(e, c);
      area.appendChild(e);
    }
    for (const l of p.etiquetas) {
      const e = el('div', 'rotulo', l.texto);
      e.id = 'lab-' + l.noObjeto;
      e.dataset.objeto = l.noObjeto;
      e.title = l.tag;
      e.style.left = l.x + 'px';
      e.style.top = l.y + 'px';
      if (l.autoSize) e.classList.add('autotamanho');
      else { e.style.width = l.largura + 'px'; e.style.height = l.altura + 'px'; }
      if (l.fonte) e.style.fontFamily = '"' + l.fonte.replace(/"/g, '') + '", "Liberation Sans", Arial, sans-serif';
      e.style.fontSize = l.tamanho + 'pt';
      e.style.fontWeight = l.negrito ? 'bold' : 'normal';
      e.style.fontStyle = l.italico ? 'italic' : 'normal';
      e.style.color = l.corLetra;
      e.style.background = l.transparente ? 'transparent' : l.corFundo;
      e.style.textAlign = l.centrado ? 'center' : 'left';
      if (l.borda) e.classList.add('borda');
      if (l.alarme) e.classList.add('alarme');
      area.appendChild(e);
    }
    const corpo = $('itens').tBodies[0];
    corpo.replaceChildren();
    for (const i of p.painel) {
      const tr = el('tr');
      tr.appendChild(el('td', 'titulo', i.titulo));
      tr.appendChild(el('td', 'valor', i.valor));
      corpo.appendChild(tr);
    }
    const data = $('data-leitura');
    data.textContent = (p.leitura && p.leitura.texto) || '';
    data.className = (p.leitura && p.leitura.idade) || '';
    $('ir-para').value = String(p.noPag);
  }

  function place(e, o) {
    e.style.left = o.x + 'px';
    e.style.top = o.y + 'px';
    e.style.width = o.largura + 'px';
    e.style.height = o.altura + 'px';
  }

  async function mostraPagina(no) {
    estado.atual = no;
    desenhaPagina(await api('/api/v1/paginas/' + no));
  }

  function passo(d) {
    const i = estado.paginas.findIndex((p) => p.noPag === estado.atual);
    const n = estado.paginas.length;
    if (!n) return;
    mostraPagina(estado.paginas[(i + d + n) % n].noPag);
  }

  function animaQuadros() {
    estado.quadro = (estado.quadro + 1) % 4;
    for (const i of document.querySelectorAll('#pagina img.animacao')) {
      if (i.dataset.animada) i.src = i.dataset.quadros + estado.quadro;
    }
  }

  // ------------------------------------------------------ occurrences
  function linhaOcorrencia(o) {
    const li = el('li', 'cor' + o.cor, o.texto);
    return li;
  }

  async function carregaOcorrencias() {
    const lista = await api('/api/v1/ocorrencias');
    $('ocorrencias').replaceChildren(...lista.map(linhaOcorrencia));
  }

  // ------------------------------------------------------ controllers
  function linhaStatus(c) {
    const tr = el('tr', c.estado.replace(' ', '-'));
    tr.id = 'qdv-' + c.noQdv;
    tr.appendChild(el('td', '', c.localizacao));
    tr.appendChild(el('td', 'estado', c.estado));
    tr.appendChild(el('td', '', hora(c.ultimaLeitura)));
    tr.appendChild(el('td', '', c.idade || ''));
    tr.appendChild(el('td', '', String(c.falhas24h)));
    tr.appendChild(el('td', '', hora(c.proximaLeitura)));
    tr.appendChild(el('td', '', c.ultimaChamada));
    return tr;
  }

  async function carregaControladores() {
    estado.controladores = await api('/api/v1/controladores');
    $('controladores').tBodies[0].replaceChildren(...estado.controladores.map(linhaStatus));
    const sel = $('grafico-controlador');
    if (!sel.options.length) {
      for (const c of estado.controladores) {
        const o = el('option', '', c.localizacao);
        o.value = c.noQdv;
        sel.appendChild(o);
      }
    }
  }

  // ----------------------------------------------------------- charts
  async function mostraGrafico() {
    const no = $('grafico-controlador').value;
    const mes = $('grafico-mes').value;
    if (!no || !mes) return;
    const canal = $('grafico-canal').value || 0;
    const largura = Math.max(400, $('grafico').clientWidth || 800);
    let url = '/api/v1/historico/' + no + '?mes=' + mes + '&canal=' + canal + '&colunas=' + largura;
    const periodo = $('grafico-periodo').value;
    if (periodo !== 'mes') url += '&dia=' + $('grafico-dia').value + '&dias=' + periodo;
    const h = await api(url);
    const sel = $('grafico-canal');
    if (!sel.options.length) {
      h.canais.forEach((n, i) => { const o = el('option', '', n); o.value = i; sel.appendChild(o); });
      sel.value = canal;
    }
    const xs = h.pontos.map((p) => p[0]);
    const ys = h.pontos.map((p) => p[1]);
    $('grafico-info').textContent = xs.length ? '' : 'Sem registros de histórico neste período.';
    if (estado.grafico) estado.grafico.destroy();
    estado.grafico = new uPlot({
      width: largura, height: 400,
      cursor: { drag: { x: true, y: false } },
      series: [{ label: 'Hora', value: (u, v) => v == null ? '--' : new Date(v * 1000).toLocaleString('pt-BR') }, { label: h.canais[canal] || ('Canal ' + (Number(canal) + 1)), stroke: '#000080', width: 1 }],
      scales: { y: { range: [0, 100] } },
    }, [xs, ys], $('grafico'));
    $('grafico').dataset.pontos = String(xs.length);
  }

  // ------------------------------------------------------------- live
  let recarga = null;
  function ligaAoVivo() {
    const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ao-vivo');
    estado.ws = ws;
    ws.addEventListener('open', () => {
      $('ligacao').className = 'ligacao ligada';
      // After a restart of the program: catch up with what was missed.
      atualizaTudo();
    });
    ws.addEventListener('close', () => {
      $('ligacao').className = 'ligacao desligada';
      // A program started again knows no session: back to the login then.
      fetch('/api/v1/sessao', { credentials: 'same-origin' })
        .then((r) => { if (r.status === 401) location.href = '/'; })
        .catch(() => {});
      setTimeout(ligaAoVivo, 2000);
    });
    ws.addEventListener('message', (ev) => {
      const m = JSON.parse(ev.data);
      if (m.tipo === 'leitura') {
        clearTimeout(recarga);
        recarga = setTimeout(() => { if (estado.atual !== null) mostraPagina(estado.atual).catch(() => {}); }, 50);
      } else if (m.tipo === 'ocorrencia') {
        $('ocorrencias').prepend(linhaOcorrencia(m));
      } else if (m.tipo === 'status' && m.linha && m.linha.noQdv) {
        const antiga = $('qdv-' + m.linha.noQdv);
        if (antiga) antiga.replaceWith(linhaStatus(m.linha));
      }
    });
  }

  function atualizaTudo() {
    if (estado.atual !== null) mostraPagina(estado.atual).catch(() => {});
    carregaOcorrencias().catch(() => {});
    carregaControladores().catch(() => {});
  }

  function mostraVista(nome) {
    for (const b of document.querySelectorAll('header nav button')) b.classList.toggle('ativa', b.dataset.vista === nome);
    for (const s of document.querySelectorAll('.vista')) s.classList.toggle('oculta', s.id !== 'vista-' + nome);
    if (nome === 'graficos') mostraGrafico().catch((e) => { $('grafico-info').textContent = e.message; });
  }

  async function inicia() {
    for (const b of document.querySelectorAll('header nav button')) b.addEventListener('click', () => mostraVista(b.dataset.vista));
    $('anterior').addEventListener('click', () => passo(-1));
    $('proxima').addEventListener('click', () => passo(1));
    $('ir-para').addEventListener('change', (e) => mostraPagina(Number(e.target.value)));
    $('grafico-mostrar').addEventListener('click', () => mostraGrafico().catch((e) => { $('grafico-info').textContent = e.message; }));
    $('sair').addEventListener('click', async () => {
      await fetch('/api/v1/sessao', { method: 'DELETE', credentials: 'same-origin' });
      location.href = '/';
    });
    const est = await api('/api/v1/estacao');
    $('estacao').textContent = 'Veltrix - ' + est.nome;
    document.title = 'Veltrix - ' + est.nome;
    $('grafico-mes').value = est.hora.slice(0, 7);
    const eu = await api('/api/v1/sessao');
    $('usuario').textContent = eu.usuario;
    estado.paginas = await api('/api/v1/paginas');
    for (const p of estado.paginas) {
      const o = el('option', '', p.descricao);
      o.value = p.noPag;
      $('ir-para').appendChild(o);
    }
    if (estado.paginas.length) await mostraPagina(estado.paginas[0].noPag);
    carregaOcorrencias().catch(() => {});
    carregaControladores().catch(() => {});
    setInterval(animaQuadros, 500);
    ligaAoVivo();
  }

  document.addEventListener('DOMContentLoaded', () => { inicia().catch((e) => console.error(e)); });
})();
