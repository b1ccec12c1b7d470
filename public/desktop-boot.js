// Boot script of the start document: marks, the stored theme before the first frame, and the
// reload offer when the interface does not come up. Every step swallows its own errors.
(function () {
  try {
    performance.mark('qv_navigation_start');
  } catch (error) {
    /* marks are diagnostics only */
  }

  try {
    var stored = window.localStorage.getItem('qv-interface-theme') || 'system';
    var prefersDark = false;
    try {
      prefersDark = window.matchMedia('(prefers-color-scheme: dark)').matches;
    } catch (error) {
      prefersDark = false;
    }
    var dark = stored === 'dark' || (stored === 'system' && prefersDark);
    document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
  } catch (error) {
    /* unreadable storage: the placeholder keeps its light colours */
  }

  try {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        try {
          performance.mark('qv_shell_visible');
        } catch (error) {
          /* marks are diagnostics only */
        }
      });
    });
  } catch (error) {
    /* no animation frames: no mark */
  }

  try {
    setTimeout(function () {
      try {
        var shell = document.getElementById('boot-shell');
        if (!shell || shell.dataset.done) return;
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = '点击重新打开';
        button.addEventListener('click', function () {
          window.location.reload();
        });
        shell.appendChild(button);
      } catch (error) {
        /* nothing more to offer */
      }
    }, 12000);
  } catch (error) {
    /* no timers: no reload offer */
  }
})();
