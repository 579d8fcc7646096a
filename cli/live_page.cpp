#include "cli/live_server.h"

// The shown pictures are listed in #shown, one entry per picture that the
// browser decoded, with its number and size: what a person sees change,
// written where a test can read it.
const char* const kLivePage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>vorn --watch</title>
<style>
body { font-family: sans-serif; margin: 1em; background: #222; color: #ddd; }
#picture { max-width: 100%; image-rendering: pixelated; border: 1px solid #555; background: #000; }
#bar { width: 20em; height: 0.8em; background: #444; display: inline-block; vertical-align: middle; }
#done { height: 100%; width: 0; background: #6a6; }
pre { background: #111; padding: 0.5em; overflow: auto; }
.error { color: #f77; }
.marked { background: #522; color: #fcc; }
table { border-collapse: collapse; }
td, th { padding: 0 0.8em; text-align: right; }
</style>
</head>
<body>
<div><span id="round">round -</span>: <span id="phase">starting</span>
  <span id="bar"><div id="done"></div></span> <span id="percent">0%</span></div>
<p><img id="picture" alt="the latest picture"></p>
<h3>Messages</h3>
<pre id="messages"></pre>
<h3>Script</h3>
<pre id="script"></pre>
<h3>Rounds</h3>
<table><thead><tr><th>round</th><th>draft</th><th>picture</th><th></th></tr></thead><tbody id="rounds"></tbody></table>
<ol id="shown" hidden></ol>
<script>
"use strict";
const wanted = Number(new URLSearchParams(location.search).get("pictures") || 0);
const picture = document.getElementById("picture");
const shown = document.getElementById("shown");
let version = 0, pictureNumber = 0, shownCount = 0;

function text(id, value) { document.getElementById(id).textContent = value; }
function seconds(s) { return s > 0 ? s.toFixed(2) + " s" : "-"; }

picture.onload = () => {
  const entry = document.createElement("li");
  entry.dataset.picture = picture.dataset.number;
  entry.textContent = "picture " + picture.dataset.number + " " + picture.naturalWidth + "x" + picture.naturalHeight;
  shown.appendChild(entry);
  ++shownCount;
};

function show(s) {
  text("round", "round " + s.round);
  text("phase", s.phase);
  document.getElementById("done").style.width = s.progress + "%";
  text("percent", s.progress + "%");
  const messages = document.getElementById("messages");
  messages.replaceChildren(...s.messages.map(m => {
    const line = document.createElement("div");
    if (m.startsWith("error") || m.startsWith("failed")) line.className = "error";
    line.textContent = m;
    return line;
  }));
  const script = document.getElementById("script");
  script.replaceChildren(...s.script.split("\n").map((t, i) => {
    const line = document.createElement("div");
    if (i + 1 === s.errorLine) line.className = "marked";
    line.textContent = String(i + 1).padStart(4) + "  " + t;
    return line;
  }));
  document.getElementById("rounds").replaceChildren(...s.rounds.slice().reverse().map(r => {
    const row = document.createElement("tr");
    for (const cell of [r.round, seconds(r.draft), seconds(r.picture), r.ok ? "" : "failed"]) {
      const td = document.createElement("td");
      td.textContent = cell;
      row.appendChild(td);
    }
    return row;
  }));
  if (s.picture !== pictureNumber) {
    pictureNumber = s.picture;
    picture.dataset.number = s.picture;
    picture.src = "/picture.png?n=" + s.picture;
  }
}

async function follow() {
  while (!(wanted > 0 && shownCount >= wanted)) {
    try {
      const answer = await fetch("/status?after=" + version, { cache: "no-store" });
      const s = await answer.json();
      version = s.version;
      show(s);
    } catch (e) {
      text("phase", "vorn has ended");
      await new Promise(r => setTimeout(r, 2000));
    }
    await new Promise(r => setTimeout(r, 100));
  }
}
follow();
</script>
</body>
</html>
)PAGE";
