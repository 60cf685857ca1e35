// Watches the page's audio and video: "playing" when one plays, "stopped"
// when one that should go on playing stops by itself. Media events do not
// bubble, so they are caught on their way down to the element.
(function () {
  if (window.__mediaWatch) return;
  window.__mediaWatch = true;
  var notify = {{notify}};
  var StuckSeconds = 2.5;

  function tell(what) {
    try { notify(what); } catch (e) {}
  }
  function media(event) {
    var node = event.target;
    if (node && node.tagName === "SOURCE") node = node.parentNode;
    if (!node || (node.tagName !== "AUDIO" && node.tagName !== "VIDEO")) return null;
    if (!node.__watch) node.__watch = { played: false, userPaused: false, reported: false, check: null, at: 0 };
    return node;
  }
  // Should be playing: it played or was meant to start by itself, and the
  // user did not pause it.
  function wanted(m) {
    return (m.__watch.played || m.autoplay) && !m.__watch.userPaused;
  }
  function stopped(m) {
    if (m.__watch.reported || !wanted(m)) return;
    m.__watch.reported = true;
    tell("stopped");
  }
  function stuck(m) {
    var w = m.__watch;
    if (w.check !== null) return;
    var at = m.currentTime;
    w.check = setTimeout(function () {
      w.check = null;
      if (!w.userPaused && m.currentTime === at) stopped(m);
    }, StuckSeconds * 1000);
  }
  function on(name, handler) {
    document.addEventListener(name, function (event) {
      var m = media(event);
      if (m) handler(m);
    }, true);
  }

  on("playing", function (m) {
    m.__watch.played = true;
    m.__watch.userPaused = false;
    m.__watch.reported = false;
    tell("playing");
  });
  on("play", function (m) { m.__watch.userPaused = false; });
  // At the end of playback "pause" comes too, with `ended` already set.
  on("pause", function (m) { if (!m.ended && !m.error) m.__watch.userPaused = true; });
  on("error", function (m) { stopped(m); });
  on("timeupdate", function (m) { if (!m.ended) m.__watch.at = m.currentTime; });
  // A live stream never ends; one that ends well before its length was cut
  // off (at the end the position jumps to the length).
  on("ended", function (m) {
    if (!isFinite(m.duration) || m.__watch.at < m.duration - 1) stopped(m);
  });
  on("stalled", stuck);
  on("waiting", stuck);
})();
