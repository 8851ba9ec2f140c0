// The browser's side of the page backend's waits, linked into the module as a JavaScript library.
// Each wait suspends the program (Asyncify) and resumes it when the page calls back.
mergeInto(LibraryManager.library, {
  mode13_page_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['pageWait'](ms, wakeUp);
    });
  },
  mode13_page_picture: function () {
    Module['pagePicture']();
  },
  mode13_page_wait_until_seen: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['pageWaitUntilSeen'](wakeUp);
    });
  },
});
