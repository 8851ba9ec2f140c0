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

  // Where the program stands, as bytes: once the stack is unwound (a microtask later), the shadow
  // stack from the stack pointer of the call up, and Asyncify's record of the frames. Laid out as
  // four words (stack pointer, stack bytes, record bytes, 0) and the two. Rewound at once.
  mode13_page_capture_stack__deps: ['emscripten_stack_get_base'],
  mode13_page_capture_stack: function (buffer, capacity, lengthOut) {
    var sp = stackSave();
    return Asyncify.handleSleep(function (wakeUp) {
      Promise.resolve().then(function () {
        var data = Asyncify.currData;
        var recordStart = data + 12;
        var recordEnd = HEAP32[data >> 2];
        var stackBytes = _emscripten_stack_get_base() - sp;
        var recordBytes = recordEnd - recordStart;
        var total = 16 + stackBytes + recordBytes;
        if (total > capacity) {
          wakeUp(2);
          return;
        }
        HEAPU32[buffer >> 2] = sp;
        HEAPU32[(buffer + 4) >> 2] = stackBytes;
        HEAPU32[(buffer + 8) >> 2] = recordBytes;
        HEAPU32[(buffer + 12) >> 2] = 0;
        HEAPU8.copyWithin(buffer + 16, sp, sp + stackBytes);
        HEAPU8.copyWithin(buffer + 16 + stackBytes, recordStart, recordEnd);
        HEAPU32[lengthOut >> 2] = total;
        wakeUp(0);
      });
    });
  },

  // Unwinds the stack as at a wait, then puts the image's bytes in place of what was unwound and
  // rewinds: the program goes on in the capture, which returns 1 there.
  mode13_page_restore_stack: function (image, length) {
    return Asyncify.handleSleep(function (wakeUp) {
      Promise.resolve().then(function () {
        var sp = HEAPU32[image >> 2];
        var stackBytes = HEAPU32[(image + 4) >> 2];
        var recordBytes = HEAPU32[(image + 8) >> 2];
        var data = Asyncify.currData;
        HEAPU8.copyWithin(sp, image + 16, image + 16 + stackBytes);
        HEAPU8.copyWithin(data + 12, image + 16 + stackBytes, image + 16 + stackBytes + recordBytes);
        HEAP32[data >> 2] = data + 12 + recordBytes;
        stackRestore(sp);
        wakeUp(1);
      });
    });
  },
});
