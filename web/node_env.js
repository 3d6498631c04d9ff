// Test programs under node see the process's environment, as natively.
Module['preRun'] = (Module['preRun'] || []).concat([() => Object.assign(ENV, process.env)]);
