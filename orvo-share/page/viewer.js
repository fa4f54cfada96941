'use strict';
(function () {
  const TEXTS = {
    speed: ['Speed', 'Швидкість'],
    cc: ['Closed captions', 'Субтитри'],
    moment: ['Link to this moment', 'Посилання на цей момент'],
    share: ['Share', 'Поділитися'],
    embed: ['Embed code', 'Код вставки'],
    chapters: ['Chapters', 'Розділи'],
    links: ['Resources', 'Матеріали'],
    transcript: ['Transcript', 'Транскрипт'],
    discussion: ['Discussion', 'Обговорення'],
    search: ['Find a phrase', 'Знайти фразу'],
    copyText: ['Copy transcript', 'Копіювати текст'],
    noMatch: ['No matches', 'Збігів немає'],
    name: ['Your name (optional)', 'Ваше ім’я (необов’язково)'],
    comment: ['Comment on this moment', 'Коментар до цього моменту'],
    addVideo: ['Add a video reply', 'Додати відеовідповідь'],
    videoUrl: ['Link to your video', 'Посилання на ваше відео'],
    watchReply: ['Video reply', 'Відеовідповідь'],
    post: ['Post comment', 'Додати коментар'],
    anon: ['Viewer', 'Глядач'],
    copied: ['Copied', 'Скопійовано'],
    copy: ['Copy this text', 'Скопіюйте цей текст'],
    failed: ['Could not save feedback. Try again.', 'Не вдалося зберегти відгук. Спробуйте ще раз.'],
    full: ['Could not save feedback. The discussion is full.', 'Не вдалося зберегти відгук. Обговорення заповнене.'],
    offline: ['Could not refresh the discussion.', 'Не вдалося оновити обговорення.'],
    reaction: ['Reaction', 'Реакція'],
    empty: ['No comments yet.', 'Коментарів поки немає.'],
  };
  const REACTIONS = ['\u{1F44D}', '\u2764\uFE0F', '\u{1F389}', '\u{1F440}', '\u2753'];

  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;

  const bytes = Uint8Array.from(atob($('data').textContent), (c) => c.charCodeAt(0));
  const data = JSON.parse(new TextDecoder('utf-8').decode(bytes));
  const english = data.lang === 'en';
  const lang = english ? 'en' : 'uk';
  const t = (key) => TEXTS[key][english ? 0 : 1];
  const cues = Array.isArray(data.cues) ? data.cues : [];
  const chapters = Array.isArray(data.chapters) ? data.chapters : [];
  const resources = Array.isArray(data.resources) ? data.resources : [];
  const duration = Number(data.duration) > 0 ? Number(data.duration) : 0;

  root.lang = lang;
  document.title = data.title + ' \u00b7 OrvoPlenk';
  $('title').textContent = data.title;
  for (const el of document.querySelectorAll('[data-text]')) el.textContent = t(el.dataset.text);
  for (const el of document.querySelectorAll('[data-hint]')) {
    el.placeholder = t(el.dataset.hint);
    el.setAttribute('aria-label', t(el.dataset.hint));
  }

  const remote = location.protocol === 'http:' || location.protocol === 'https:';
  const sharing = root.dataset.session === 'on' && data.feedback === true;
  if (new URLSearchParams(location.search).get('embed') === '1') root.classList.add('embed');

  const video = $('video');
  let current = -1;
  let lastFeedback = null;
  let reading = false;
  let posting = false;
  // A post that failed keeps its message until the next post or an edit of the comment, so
  // that the discussion's refresh does not hide it.
  let postFailed = false;

  function stamp(ms) {
    const n = Math.floor(ms / 1000);
    const two = (v) => String(v).padStart(2, '0');
    const tail = two(Math.floor(n / 60) % 60) + ':' + two(n % 60);
    return n >= 3600 ? Math.floor(n / 3600) + ':' + tail : tail;
  }
  function nowMs() {
    const ms = Math.round(video.currentTime * 1000);
    return Math.min(Math.max(Number.isFinite(ms) ? ms : 0, 0), duration);
  }
  function seek(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms)) return;
    video.currentTime = Math.min(Math.max(ms, 0), duration) / 1000;
  }
  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function jumpButton(ms, label, className) {
    const b = el('button', className);
    b.type = 'button';
    b.append(el('span', 'time', stamp(ms)), el('span', '', label));
    b.addEventListener('click', () => seek(ms));
    return b;
  }
  function webAddress(text) {
    try {
      const u = new URL(String(text));
      if ((u.protocol === 'http:' || u.protocol === 'https:') && !u.username && !u.password) return u;
    } catch (e) {}
    return null;
  }
  function outsideLink(url, text) {
    const a = el('a', '', text);
    a.href = url.href;
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
    a.referrerPolicy = 'no-referrer';
    return a;
  }

  // Chapters and resource links.
  for (const c of chapters) $('chapters').append(jumpButton(Number(c.at), String(c.title)));
  $('chapterBox').hidden = chapters.length === 0;
  for (const r of resources) {
    const url = webAddress(r.url);
    if (url) $('links').append(outsideLink(url, String(r.label)));
  }
  $('links').hidden = $('links').childElementCount === 0;
  $('links').setAttribute('aria-label', t('links'));

  // Captions: a text track whose cue text carries no markup.
  const cc = $('cc');
  let track = null;
  if (cues.length > 0) {
    track = video.addTextTrack('captions', t('cc'), lang);
    track.mode = 'hidden';
    const plain = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    for (const c of cues) track.addCue(new VTTCue(c.start / 1000, c.end / 1000, plain(c.text)));
    cc.hidden = false;
    cc.setAttribute('aria-label', t('cc'));
    const reflect = () => cc.setAttribute('aria-pressed', String(track.mode === 'showing'));
    cc.addEventListener('click', () => {
      track.mode = track.mode === 'showing' ? 'hidden' : 'showing';
      reflect();
    });
    video.textTracks.addEventListener('change', reflect);
  }

  // The side panel and its tabs.
  const transcript = $('transcript');
  const discussion = $('discussion');
  $('side').hidden = !(sharing || cues.length > 0);
  $('reviewTab').hidden = !sharing;
  $('textTab').hidden = cues.length === 0;
  const tabs = [$('textTab'), $('reviewTab')];
  function showTab(review) {
    transcript.hidden = review;
    discussion.hidden = !review;
    tabs.forEach((tab, i) => {
      const selected = (i === 1) === review;
      tab.setAttribute('aria-selected', String(selected));
      // One stop for the tab key: the selected tab; the arrows move between them.
      tab.tabIndex = selected ? 0 : -1;
    });
    if (review) readFeedback();
  }
  $('textTab').addEventListener('click', () => showTab(false));
  $('reviewTab').addEventListener('click', () => showTab(true));
  // Arrow keys move to the next or previous shown tab (round the ends), Home and End to the
  // first and last; the tab reached is selected at once.
  document.querySelector('[role="tablist"]').addEventListener('keydown', (event) => {
    const shown = tabs.filter((tab) => !tab.hidden);
    const at = shown.indexOf(document.activeElement);
    if (at < 0) return;
    const moves = { ArrowRight: at + 1, ArrowLeft: at - 1 + shown.length, Home: 0, End: shown.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = shown[moves[event.key] % shown.length];
    showTab(next === tabs[1]);
    next.focus();
  });
  showTab(cues.length === 0 && sharing);

  // The transcript list, filtered by the search text.
  function buildCues() {
    const term = $('search').value.toLocaleLowerCase(lang).trim();
    const list = $('cues');
    list.replaceChildren();
    cues.forEach((c, i) => {
      if (term && !String(c.text).toLocaleLowerCase(lang).includes(term)) return;
      const li = el('li');
      li.id = 'cue-' + i;
      if (i === current) li.classList.add('current');
      li.append(jumpButton(Number(c.start), String(c.text)));
      list.append(li);
    });
    $('noMatch').hidden = list.childElementCount > 0;
  }
  $('search').addEventListener('input', buildCues);
  buildCues();

  function markCurrent() {
    const ms = nowMs();
    let lo = 0, hi = cues.length - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (cues[mid].start <= ms) { found = mid; lo = mid + 1; } else { hi = mid - 1; }
    }
    const next = found >= 0 && ms < cues[found].end ? found : -1;
    if (next !== current) {
      $('cue-' + current)?.classList.remove('current');
      current = next;
      $('cue-' + current)?.classList.add('current');
    }
    $('at').textContent = stamp(ms);
  }
  video.addEventListener('timeupdate', markCurrent);
  video.addEventListener('seeked', markCurrent);
  markCurrent();

  // Address fragment "t=SECONDS".
  function seekToFragment() {
    const value = new URLSearchParams(location.hash.slice(1)).get('t');
    if (value !== null && /^\d+(\.\d{1,3})?$/.test(value)) seek(Number(value) * 1000);
  }
  video.addEventListener('loadedmetadata', seekToFragment);
  window.addEventListener('hashchange', seekToFragment);
  if (video.readyState >= 1) seekToFragment();

  $('speed').addEventListener('change', () => { video.playbackRate = Number($('speed').value); });

  function copy(text) {
    const done = () => { $('copyStatus').textContent = t('copied'); };
    const manual = () => { window.prompt(t('copy'), text); };
    if (!navigator.clipboard || !navigator.clipboard.writeText) { manual(); return; }
    navigator.clipboard.writeText(text).then(done, manual);
  }
  $('copyText').addEventListener('click', () => copy(cues.map((c) => String(c.text)).join('\n')));

  // Moment, share and embed: only for a page served over the web.
  function momentAddress() {
    const u = new URL(location.href);
    u.searchParams.delete('embed');
    u.hash = 't=' + String(nowMs() / 1000);
    return u.href;
  }
  function attribute(s) {
    return String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/'/g, '&#39;')
      .replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  if (remote) {
    for (const id of ['moment', 'share', 'embed']) $(id).hidden = false;
    $('moment').addEventListener('click', () => copy(momentAddress()));
    $('share').addEventListener('click', () => {
      const address = momentAddress();
      const mail = () => {
        location.href = 'mailto:?subject=' + encodeURIComponent(data.title) + '&body=' + encodeURIComponent(address);
      };
      if (!navigator.share) { mail(); return; }
      Promise.resolve()
        .then(() => navigator.share({ title: data.title, url: address }))
        .catch((e) => { if (!e || e.name !== 'AbortError') mail(); });
    });
    $('embed').addEventListener('click', () => {
      const u = new URL(location.href);
      u.hash = '';
      u.searchParams.set('embed', '1');
      copy('<iframe src="' + attribute(u.href) + '" title="' + attribute(data.title) +
           '" allowfullscreen style="width:100%;aspect-ratio:16/9;border:0"></iframe>');
    });
  }

  // The discussion of a published review.
  function feedbackEntry(f) {
    const li = el('li');
    const name = typeof f.name === 'string' && f.name ? f.name : t('anon');
    li.append(jumpButton(Number(f.at), name, 'jump'));
    if (typeof f.text === 'string' && f.text) li.append(el('p', '', f.text));
    const reply = f.video_url === undefined ? null : webAddress(f.video_url);
    if (reply) li.append(outsideLink(reply, t('watchReply') + ' \u00b7 ' + reply.host));
    return li;
  }
  function readFeedback() {
    if (!sharing || reading) return;
    reading = true;
    fetch('feedback', { cache: 'no-store' })
      .then((r) => { if (!r.ok) throw new Error(String(r.status)); return r.json(); })
      .then((list) => {
        if (!Array.isArray(list)) throw new Error('not a list');
        const text = JSON.stringify(list);
        if (text !== lastFeedback) {
          lastFeedback = text;
          $('feedback').replaceChildren(...list.map(feedbackEntry));
        }
        if (!postFailed) $('feedbackStatus').textContent = list.length === 0 ? t('empty') : '';
      })
      .catch(() => { if (!postFailed) $('feedbackStatus').textContent = t('offline'); })
      .finally(() => { reading = false; });
  }
  function post(text, reaction, reply, after) {
    if (!sharing || posting) return;
    if (!text && !reply) return;
    posting = true;
    forgetFailure();
    const body = { at: nowMs(), name: $('author').value.trim(), text, reaction };
    if (reply) body.video_url = reply;
    const failed = (message) => {
      postFailed = true;
      $('feedbackStatus').textContent = message;
    };
    fetch('feedback', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
      .then((r) => {
        if (!r.ok) { failed(r.status === 409 ? t('full') : t('failed')); return; }
        if (after) after();
        posting = false;
        readFeedback();
      })
      .catch(() => { failed(t('failed')); })
      .finally(() => { posting = false; });
  }
  function forgetFailure() {
    if (!postFailed) return;
    postFailed = false;
    $('feedbackStatus').textContent = '';
  }
  $('body').addEventListener('input', forgetFailure);
  $('replyUrl').addEventListener('input', forgetFailure);
  $('form').addEventListener('submit', (e) => {
    e.preventDefault();
    post($('body').value.trim(), false, $('replyUrl').value.trim(), () => {
      $('body').value = '';
      $('replyUrl').value = '';
      $('videoReply').open = false;
    });
  });
  for (const r of REACTIONS) {
    const b = el('button', '', r);
    b.type = 'button';
    b.setAttribute('aria-label', t('reaction') + ' ' + r);
    b.addEventListener('click', () => post(r, true, '', null));
    $('reactions').append(b);
  }
  if (sharing) {
    setInterval(() => {
      if (document.visibilityState === 'visible' && !discussion.hidden) readFeedback();
    }, 3000);
  }
})();
