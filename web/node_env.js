// Test programs under node: the process's environment, and the host folders they read and
// write (the checkout, the fonts, the scratch folders) mounted at their own paths. The rest of
// the file system stays emscripten's own, so that redirecting stderr (googletest's log capture)
// works as natively.
Module['preRun'] = (Module['preRun'] || []).concat([() => {
  Object.assign(ENV, process.env);
  const path = require('path');
  const roots = [process.cwd(), process.env.TROLVANE_TEST_SOURCE, process.env.TROLVANE_TEST_TMP, '/usr/share/fonts', '/tmp']
    .filter((p) => p && require('fs').existsSync(p)).map((p) => path.resolve(p));
  // A folder inside another one mounted already is reached through it.
  roots.sort((a, b) => a.length - b.length);
  const mounted = [];
  for (const root of roots) {
    if (mounted.some((m) => root === m || root.startsWith(m + '/'))) continue;
    FS.mkdirTree(root);
    FS.mount(NODEFS, { root }, root);
    mounted.push(root);
  }
  FS.chdir(process.cwd());
}]);
