// The words of the launcher's documentation: description, keys, key scripts, trace, exit status,
// environment and examples, shared by --help and the manual page.
#include "launcher/documentation.h"

#include "host/text/key_script.h"

namespace mode13::launcher {

namespace {

// Builds the text of the launcher's documentation on first use and hands out the same read-only
// object from then on. Each section function returns a DocSection filled by position: title, kind,
// opening paragraphs, pairs of term and text, closing paragraphs, with {} for a part that the
// section lacks. One builder gathers these sections with the name, synopsis and description and
// points at the option table. The script key names and some exit statuses are taken from the code
// that defines them; other numbers are typed into the prose and have to follow the behaviour they
// describe.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  // The separator depends on the text so far, not on the position in the list: {"a", "b"} gives "a
  // b", one word stands alone and an empty list gives "". The parentheses are needed, because +
  // binds tighter than ?: and the word must be added after either choice.
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

DocSection keysSection() {
  return {
      "Keys",
      DocSection::Kind::definitions,
      {},
      {
          {"Space", "on to the next effect"},
          {"Esc",
           "leave (the program waits until Space is up, then restores text mode and prints "
           "its exit text)"},
          {"Enter", "during the cube's zoom-in: stop the zoom at the scale reached"},
          {"Up, Down", "tunnel: ring spacing (4 to 30)"},
          {"Left, Right", "tunnel: near depth (10 to 200)"},
          {"Alt+Enter, F11", "window: toggle fullscreen"},
          {"F12",
           "window: write the screen as an indexed PNG named mode13-DATE-TIME.png into the "
           "current folder"},
          {"F10",
           "window: start, or stop, a recording named mode13-DATE-TIME.mp4 (or the "
           "--record-format's extension: .gif, .webp, .apng, .webm, .mkv) in the current folder; "
           "the window's title says it is "
           "recording, and closing the window finishes the file. A recording starts and stops "
           "with the next presented frame; while paused the title says at once what the presses "
           "asked, and a stop and a start before that frame make a new file"},
          {"Pause, P",
           "window and terminal: pause, or resume: the machine's clock stops (the program's "
           "timer and retrace with it, so nothing jumps on resuming), the picture stays and the "
           "window's title says paused"},
          {".",
           "window and terminal: on by exactly one presented frame, then paused (held, it steps "
           "on); from running, it pauses at the next frame"},
          {",",
           "window, terminal and page, under the machine clock: back by one presented frame, "
           "then paused; held, it plays the run backwards at its true speed, frame by frame, and "
           "stands paused where it is let go. The machine goes back to a snapshot of itself "
           "before that frame and runs on to it with the picture held, and what came after it is "
           "dropped from the input log (see Input log), as are the key script's pauses and "
           "steps still to come; under the real clock it says once why it cannot"},
          {"C",
           "window and page: turn to the other look, sharp or crt (see Looks); the window's title "
           "names the look shown"},
          {"Ctrl+C",
           "terminal: leave, as SIGINT does; a second Ctrl+C ends at once, or, while "
           "recordings are being finished, abandons them"},
          {"Ctrl+Z", "terminal: stop, as SIGTSTP does (see Terminal); fg continues"},
      },
      {"The window's and the terminal's own keys never reach the program. The effects run in "
       "the order cube, tunnel, balls, cube ...; started with 4, the wave joins after the "
       "balls."}};
}

DocSection terminalSection() {
  return {"Terminal",
          DocSection::Kind::definitions,
          {"--output terminal shows every pixel where the terminal can draw pixels. At start "
           "it asks the terminal, leaving nothing on the screen (waiting at most a second, and "
           "only for a terminal that answers nothing), whether it "
           "speaks the kitty graphics protocol and sixel graphics and how large its cells are "
           "(--terminal-graphics overrides the choice). An answer that is cut short ends at the "
           "next escape sequence or control key, and is given up on a second after it began; the "
           "keys after it are keys. With kitty graphics (kitty, WezTerm, "
           "Ghostty, Konsole) the 320 x 200 picture is uploaded whenever it changes and the "
           "terminal scales it onto the largest 4:3 block of cells, centred, replacing the last "
           "in place; it is deleted on the way out. With sixel (xterm -ti vt340 with "
           "XTerm*numColorRegisters: 256 and a maxGraphicSize that fits, foot, mlterm, WezTerm) "
           "it is drawn at the largest whole scale whose 4:3 shape fits (320 x 240 pixels a "
           "step), centred. tmux passes neither through.",
           "Elsewhere the picture is drawn with Unicode half blocks, two pixel rows to a "
           "character cell, at 4:3, as large as the terminal allows and centred; each cell's two "
           "colours are the averages of the pixels under its halves. Only what changed "
           "is written, at most 70 times a second; when the terminal or the link cannot keep "
           "up, pictures are dropped, never queued. A resize redraws the picture at the new size. "
           "A terminal that says it has more than 1000 x 500 cells is drawn as if it had that "
           "many.",
           "Where the terminal speaks the kitty keyboard protocol it reports presses and "
           "releases. Elsewhere (tmux, xterm and most others) a key counts as held while its "
           "repeats arrive and is let go 150 ms after the last one, and a lone Esc counts once "
           "100 ms have passed without the rest of an escape sequence.",
           "The terminal is given back as it was (main screen, cursor, modes, keyboard protocol) "
           "however the run ends, a crash included; then the exit text is printed. A terminal "
           "that has stopped reading (a stalled link) is given up on once it has taken nothing "
           "for a second, so that it never holds the way out.",
           "Ctrl+Z or SIGTSTP gives the terminal back in the same way, with the machine paused, "
           "and stops the process; when it is continued (fg) the terminal is taken again and the "
           "picture drawn anew, and the machine runs on from where it stood, so nothing jumps. "
           "After a SIGSTOP, which cannot be caught, the terminal is taken again as well."},
          {},
          {}};
}

// The three paragraphs build on each other: the machine clock first, then its paced form, then the
// real clock as the contrast. Other sections lean on these terms without explaining them again:
// stepping back works under the machine clock, and the recording section promises identical files
// for it alone. Keep the wording of the promise about repeatable runs in line with those sections.
DocSection clockSection() {
  return {
      "Clocks",
      DocSection::Kind::definitions,
      {"Under the machine clock (the default) the machine keeps its own time: each point of "
       "contact with the program costs 1 microsecond and every wait jumps to the next event, so "
       "a run is a function of its options alone, frame CRCs and trace included. Headless it "
       "runs as fast as the host allows.",
       "In the window, the terminal and the page the machine clock is paced: every wait also "
       "lasts until "
       "the wall clock reaches the machine's time, so the run is seen at its true speed and its "
       "frames and trace are those of a headless run with the same options. After a stall of "
       "the host (a busy computer, a stopped process) the paced machine has stood still and "
       "goes on from there; it never races to catch up.",
       "Under the real clock (--clock real) the machine's time is the wall clock's: after a "
       "stall the program's timer and retrace have moved on, and no two runs are alike."},
      {},
      {}};
}

DocSection motionSection() {
  return {
      "Motion",
      DocSection::Kind::definitions,
      {"The program shows 70 frames a second (the VGA's 70.086 Hz); most displays refresh 60 "
       "times a second (many 120, 144 or 165). At 60 Hz one refresh in six must step two frames "
       "on, and ten frames a second are never seen: the motion hitches. --motion chooses what "
       "gives:"},
      {
          {"true",
           "(default) the program keeps its own speed; each refresh shows the newest frame that "
           "was due a little before it, so the double steps come evenly (on 60 Hz every sixth "
           "refresh) and never a repeat or a triple step of the program's making."},
          {"smooth",
           "each frame stays up for the same whole number of refreshes and the machine's clock "
           "(its timer and retrace with it) follows the refreshes: nothing is dropped or "
           "doubled, but the speed is the display's: on 60 Hz 0.856 of true speed, on 144 Hz "
           "1.027. The frames are the same as any other run's under the machine clock. With "
           "--fps N each of the N frames a second stays up the whole number of refreshes nearest "
           "the display's rate over N (on 60 Hz two for --fps 30, at true speed)."},
      },
      {"On a display within 0.5 % of a whole multiple of the frame rate (70.086 Hz, or --fps) "
       "both are the same, and smooth. "
       "The window asks its display for the rate again when it moves or goes fullscreen; the "
       "page measures its animation frames. A display that reports no rate or an absurd one (a "
       "virtual X server says 0 Hz) is taken for 60 Hz. The terminal has no refresh to meet: it "
       "draws the newest frame at most 70 times a second whatever --motion says, and headless "
       "runs have no display."}};
}

DocSection lookSection() {
  return {"Looks",
          DocSection::Kind::definitions,
          {"--look (the page: look=) chooses how the window and the page show the picture, and C "
           "turns to the other; the window's title and the page's Look button name it. "
           "Screenshots, GIF, WebP, APNG and the trace stay exact in either."},
          {
              {"sharp", "(default) the pixels as they are, enlarged to 4:3 as --scaling says"},
              {"crt",
               "as a 31 kHz VGA monitor showed mode 13h: two scanlines a row, a beam that widens "
               "on bright pixels, an aperture grille, in linear light (a mid-grey field stays as "
               "bright). It follows the device pixels a scanline gets: from 3 (1200 rows) the "
               "full mask, from 2 (800 rows) a lighter one, under 2 no mask and faint "
               "scanlines, under 1 none, so that nothing beats against the pixels (moire). The "
               "window draws it with OpenGL, the page with WebGL 2; without them the picture "
               "stays sharp and says why once."},
          },
          {"--record-look crt draws MP4, WebM and MKV (F10's too) the same way, from "
           "--record-scale 4; H.264 and VP9, which halve colour, without the mask."}};
}

DocSection recordingSection() {
  return {
      "Recording",
      DocSection::Kind::definitions,
      {"--record FILE writes the run's presented frames into FILE as it goes; the extension "
       "picks the format, and several --record options write several files from one run. In "
       "the window F10 does the same from the moment it is pressed.",
       "Every frame carries its time from the machine clock. Retrace-paced runs (--fps 70) are "
       "stored at the VGA's rate, 125875/1796 Hz (25.175 MHz / (800 x 449)), which MP4 and "
       "Matroska keep exactly; frames that come unevenly (a pause between effects, --fps 0) "
       "keep their own times. WebP and APNG store each frame's machine time rounded to the "
       "millisecond, as browsers play them. The recording starts with its first frame and "
       "lasts until the run ends.",
       "Under the machine clock the program waits for an encoder that falls behind, so "
       "nothing is lost and the same run gives the same GIF, WebP, APNG and Matroska files byte "
       "for byte (in the window the paced machine stands still meanwhile). Under the real clock "
       "the program never waits: a frame that finds the recording's queue full is left out and "
       "counted."},
      {
          {".gif",
           "animated GIF at 320 x 200, looping: the palette indices and the DAC as they are, "
           "with a colour table of its own for a frame whose palette is not the first frame's; "
           "delays of at least 2 cs, each frame within 1 cs of its machine time, so the 70 Hz "
           "effects show about 40 frames a second at their true speed"},
          {".webp",
           "lossless animated WebP at 320 x 200, looping, for pages and archives of true motion: "
           "every frame, each at its own machine time in whole milliseconds (14 and 15 ms at "
           "70 Hz, which browsers play as they are), only the rectangle that changed stored"},
          {".apng, .png",
           "animated PNG at 320 x 200, looping, exact RGB, every frame at its own millisecond as "
           "in WebP, only the rectangle that changed stored; larger than WebP, but a PNG that "
           "any viewer opens (those without APNG show the first frame)"},
          {".mp4",
           "H.264 (libx264), for sharing; the index in front so that pages play it "
           "as it loads"},
          {".webm", "VP9 (libvpx), for web pages"},
          {".mkv", "FFV1 in Matroska, lossless RGB video, for archives"},
      },
      {"GIF, WebP and APNG keep the picture's 320 x 200 pixels (a page enlarges them sharply "
       "with image-rendering: pixelated). H.264 and VP9 enlarge every pixel to a block of "
       "--record-scale x --record-scale "
       "(4 by default: 1280 x 800); FFV1 keeps the 320 x 200 pixels unless --record-scale is "
       "given. Every video stores pixels of 5:6, so that players show the window's "
       "4:3. H.264 and VP9 convert the palette's colours with BT.709 coefficients into limited "
       "range and say so in the stream; their colour is kept at half resolution, which is why "
       "their enlargement must be even."}};
}

DocSection keyScriptSection() {
  return {"Key scripts",
          DocSection::Kind::definitions,
          {"--keys takes comma-separated AT:ACTION events:"},
          {
              {"AT",
               "seconds of clock time since program start (2, 2.5, 2.5s), or fN: right after "
               "presented frame N"},
              {"ACTION",
               "+KEY (press and hold), -KEY (release), KEY (press, and release 0.1 s later), "
               "pause (pause, or resume when paused, as the Pause key) or step (on by one "
               "presented frame, then paused, as the . key)"},
              {"KEY", "one of " + joined(host::scriptKeyNames()) +
                          ", or xNN, a raw make code for port 60h (-xNN sends it with bit 7 set)"},
          },
          {"--keys @FILE reads the events from a file, separated by commas or line breaks; lines "
           "that start with # are comments. A file larger than 64 MiB is refused by its size "
           "before it is read (a stream, such as a FIFO, once it has given that much).",
           "The machine takes pauses and steps in the order written. While it is paused its "
           "clock stands still, so the next pause or step is taken at once, whatever its AT "
           "(f10:pause,f10:step,f10:step,f10:pause stops after frame 10, steps to frame 12 and "
           "runs on); a key's time does not come while paused. Headless, a script whose pauses "
           "and steps would leave the machine paused is a usage error, as nothing could resume "
           "it should the run get there; an input log's inputs never do: once they are used up "
           "the machine runs on.",
           "A key script can leave the program waiting for ever, for instance a release tied to "
           "a frame that never comes while the shell waits for Space to be up. Headless under "
           "the machine clock, where nothing else could reach it, such a run ends by itself "
           "with status 3 once nothing timed is left to come and neither a frame nor a key has "
           "come for 60 s of clock time, and one line says what it waited for and which keys "
           "were held; "
           "elsewhere --timeout bounds it (paused time does not count)."}};
}

DocSection inputLogSection() {
  return {
      "Input log",
      DocSection::Kind::definitions,
      {"--save-keys FILE writes every input that reached the machine into FILE as a key script, "
       "each line the moment its input is taken, so that a crash or SIGKILL loses none. Its "
       "times are exact, and it adds to the key script's syntax:"},
      {
          {"mS.NNNNNNNNN:ACTION",
           "at machine time S.NNNNNNNNN seconds (to the nanosecond), as the machine ran; ACTION "
           "is +KEY, -KEY, pause, step or close (Esc held to end the run: a closed window, "
           "Ctrl+C, a signal)"},
          {"pS.NNNNNNNNN:ACTION", "the same, taken while the machine stood still"},
          {"fN:hold", "stand still after frame N, where a step back left the run"},
      },
      {"With --keys @FILE and the same options the log makes the same run: the same trace, byte "
       "for byte; a run that ends before the log's last inputs are taken says in a warning how "
       "many were left. While a log is replayed in the window or the terminal the user's keys are "
       "dropped (a close and , still count); then they are the user's again. Lines that start "
       "with # are comments.",
       "The log's first lines say what it is, the command line of its run, and the options that "
       "decide that run: the effect, --seed (the one it ran with), --fps, --memory, --cpu, "
       "--video, --clock, --start-paused and the scripted keys (--keys with seconds or frames, "
       "which the log does not hold). A replay is held against them: one under other options "
       "would make another run, so it is a usage error that names the first that differs, and a "
       "replay without --seed takes the log's. The rest may differ: outputs (--record, --trace, "
       "--screenshot, --save-keys), the front end, --motion, and --frames or --timeout, which end "
       "the same run elsewhere. A log whose options line was taken out, like a script written by "
       "hand, is replayed under any options.",
       "A step back (,) goes back to the frame before the one shown: the machine keeps snapshots "
       "of itself (one every half second of clock time, thinned out as they age, at most "
       "128 MiB), puts the newest one before the frame back and runs on to it without showing "
       "it, about a millisecond however long the run; the rest is dropped from the log and its "
       "file. Screenshots, recordings and the progress line see each frame number once; the "
       "trace is quiet meanwhile and then says back N CRC."}};
}

DocSection traceSection() {
  return {
      "Trace",
      DocSection::Kind::definitions,
      {"--trace writes one line per event, SECONDS EVENT ARGS, with the seconds of clock time "
       "since program start to six decimals. Headless runs under the machine clock with a "
       "given --seed are reproducible to the byte. The events:"},
      {
          {"alloc PARAGRAPHS ok SEGMENT", "a DOS memory block was allocated"},
          {"alloc PARAGRAPHS refused", "a DOS memory block was refused"},
          {"mode 13, mode 03", "the BIOS set graphics or text mode"},
          {"vector 08 program, vector 08 restored",
           "the program installed or removed its timer handler (09: its keyboard handler)"},
          {"divisor N", "the timer's channel 0 was programmed with divisor N"},
          {"palette CRC", "the palette was loaded: CRC-32 of the 768 DAC bytes"},
          {"frame N CRC",
           "presented frame N: CRC-32 of the 64000 bytes shown, then the 768 DAC bytes"},
          {"key BYTE", "a byte was delivered at port 60h"},
          {"pause", "the machine stands still (its clock with it)"},
          {"step, resume", "the machine runs on, until one more frame is presented or for good"},
          {"back N CRC",
           "the run went back, quietly, to frame N: the CRC of its picture, as its frame line "
           "gave it"},
          {"stuck",
           "headless, the run could never go on and was ended (see the key script's waits)"},
          {"exit CODE", "the program terminated with this return code"},
          {"display HZ ... motion ...",
           "with --trace-display, window and page: the display's refresh rate (and what it "
           "reported, when that was unusable), the motion and its speed factor; again when the "
           "rate changes"},
          {"refresh R frame N at MS ms",
           "with --trace-display: display refresh R showed presented frame N, MS milliseconds "
           "of wall time after the first refresh"},
      },
      {"Headless and golden traces never hold display or refresh events."}};
}

DocSection exitStatusSection() {
  return {"Exit status",
          DocSection::Kind::definitions,
          {},
          {
              {"0", "the program ended normally (Esc)"},
              {"1",
               "the program could not start: \"Requires VGA and 386+\", \"Need more memory\" or "
               "\"No MeM\""},
              {std::to_string(exitUsage),
               "a usage error (an unknown option, a bad value, a key script that does not parse, "
               "an output file that cannot be written, a recording whose library cannot be loaded, "
               "one file named by two outputs or by an output and --keys @FILE), or neither "
               "a display nor a terminal without "
               "--output headless (or --output terminal without a terminal); one line on standard "
               "error, before the program starts"},
              {std::to_string(exitTimeout),
               "--timeout ended the run, or a headless run could never go on (a key script that "
               "waits for a frame that a held key keeps from coming) and was ended"},
              {std::to_string(exitOutputMissing),
               "the program ended normally, but a requested output was not written completely: a "
               "--screenshot whose frame never came or whose file could not be written, or a "
               "--trace that could not be written to the end, or a --record file that could not be "
               "written (the run presented no frame, or the disk filled, which also ends the run "
               "through the program's own exit)"},
              {std::to_string(exitDisplayLost),
               "the window's display was lost during the run (the X server ended, the connection "
               "broke); the program was ended as for a closed window and its exit text printed"},
          },
          {}};
}

// The kind is names here, because the terms are variables and not keys or options. The first entry
// matches the test in windowAvailable: it looks for DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER
// before it starts SDL, and a variable that is set but empty counts as set there. An
// SDL_VIDEODRIVER of dummy or offscreen passes that first test but is then turned down as showing
// no window.
DocSection environmentSection() {
  return {"Environment",
          DocSection::Kind::names,
          {},
          {
              {"DISPLAY, WAYLAND_DISPLAY",
               "the display the window opens on; with neither (nor SDL_VIDEODRIVER) set, the "
               "picture goes to the terminal, or with no terminal only --output headless runs"},
              {"SDL_VIDEODRIVER", "the video driver of the window (x11, wayland, ...)"},
              {"COLORTERM",
               "truecolor or 24bit: the terminal draws in 24-bit colour; otherwise in the "
               "256-colour palette"},
              {"NO_COLOR", "set to anything but the empty string: the exit text is never coloured"},
              {"TERM", "unset, empty or dumb: the exit text is not coloured"},
          },
          {}};
}

DocSection examplesSection() {
  return {"Examples",
          DocSection::Kind::examples,
          {},
          {
              {"mode13 4 --fullscreen", "Start with the wave, on the whole screen."},
              {"mode13 1 --output headless --seed 1 --screenshot 200:cube.png --frames 200",
               "Write a picture of the cube's 200th frame to cube.png, without a window."},
              {"mode13 2 --output headless --frames 4206 --record tunnel.gif --record "
               "tunnel.mp4",
               "Record the tunnel's first minute as a GIF and as an MP4 video at once."},
              {"mode13 --look crt --record-look crt --record-format mkv",
               "Show the picture as a VGA monitor did, and record F10's videos so too."},
              {"mode13 1 --output headless --seed 1 --keys "
               "1.2:+space,1.25:-space,2.4:+space,2.45:-space,3.6:+space,3.65:-space,4.8:esc "
               "--record demo.webp",
               "Record 1.2 seconds of each effect into a lossless WebP that plays at 70 frames a "
               "second in a browser (the README's animation)."},
              {"mode13 --output headless --keys f30:space,4.5:esc --trace -",
               "Run headless, tap Space after frame 30 to go on to the next effect, leave after "
               "4.5 seconds, and trace every event on standard error."},
          },
          {}};
}

BriefHelp briefHelp() {
  return {
      "A VGA mode 13h graphics demonstration (320 x 200 pixels, 256 colours) on a small "
      "stand-in PC, in a window, in a terminal, or headless for recordings and tests. The first "
      "character of the first ARG picks the effect to start with:",
      {
          {"1", "cube: a texture-mapped box spinning over a star field"},
          {"2", "tunnel: a winding textured tunnel (also anything else, or nothing)"},
          {"3", "balls: a cluster of shaded balls"},
          {"4", "wave: a wave interference pattern, which then joins the sequence"},
      },
      {
          {"--output", "where the picture goes (default: a window)"},
          {"--fullscreen", "start in desktop fullscreen"},
          {"--keys", "scripted keys, such as f30:space,4.5:esc"},
          {"--save-keys", "keep every input in FILE (--keys @FILE replays it)"},
          {"--frames", "leave after presented frame N"},
          {"--screenshot", "write frame N into FILE as an indexed PNG"},
          {"--record", "record the run: .gif .webp .apng .mp4 .webm .mkv"},
          {"--seed", "BIOS tick count at start (default: time of day)"},
          {"--trace", "log every machine event (- for standard error)"},
          {"--timeout", "give up after S seconds of clock time (status 3)"},
          {"--help", "this help, a TOPIC in full, or all of them"},
          {"--version", "print the version"},
      },
      {
          {"Space", "on to the next effect"},
          {"Esc", "leave"},
          {"Enter", "cube: stop its zoom-in"},
          {"Up, Down, Left, Right", "tunnel: ring spacing, near depth"},
          {"Pause, P", "pause or resume (window and terminal)"},
          {".", "one frame on, then paused"},
          {",", "one frame back, then paused (machine clock)"},
          {"F10", "window: start or stop a recording"},
          {"F12", "window: write a screenshot"},
          {"Alt+Enter, F11", "window: toggle fullscreen"},
          {"Ctrl+C", "terminal: leave"},
      }};
}

Documentation buildDocumentation() {
  Documentation doc;
  doc.name = "mode13";
  doc.summary = "a VGA mode 13h graphics demonstration on a small stand-in PC";
  doc.synopsis = "mode13 [ARG...] [OPTION...]";
  doc.description = {
      "mode13 plays a graphics demonstration for VGA mode 13h (320 x 200 pixels, 256 colours "
      "from a 6-bit palette): a texture-mapped box spinning over a star field, a winding "
      "textured tunnel, a cluster of shaded balls and a wave interference pattern. It runs on a "
      "small stand-in PC (memory, interval timer, interrupt and keyboard controllers, VGA, BIOS "
      "and DOS services) and shows the picture in a window, in a terminal (over SSH, in a "
      "container, wherever no display can be opened), or runs headless for recordings and "
      "tests.",
      "Arguments that do not start with -- are the program's own command line: the first "
      "character of the first one picks the effect to start with (1 cube, 2 tunnel, 3 balls, 4 "
      "wave; anything else the tunnel).",
      "When the program ends, the launcher prints what it wrote with the BIOS string service: "
      "code page 437 as UTF-8, in light blue when standard output is a terminal that takes "
      "colour (see NO_COLOR and TERM). Closing the window, Ctrl+C in the terminal, or SIGINT, "
      "SIGTERM or SIGHUP, ends the program through its own path: the machine holds Esc, so the "
      "effect quits, every file is finished and the exit text is printed; a signal that comes "
      "while the launcher is still starting up is kept until the program runs (unless start-up "
      "waits for a FIFO's reader: then it ends the process). Signals that come within 0.1 s of "
      "the first count as the first (timeout sends two at once). While the program still runs, "
      "and again once the recordings are finished, a second SIGINT or SIGTERM ends the process "
      "at once (a terminal is given back first), names the files it leaves incomplete and ends "
      "with status 128 plus the signal's number. While the recordings are finished, repeated "
      "signals ask the same, until the launcher says that it is finishing them (with the frames "
      "left, on standard error); then a SIGINT or SIGTERM (a second Ctrl+C) abandons them, names "
      "the incomplete files and ends with the same status. A hangup never ends the process: a "
      "terminal that goes away (the shell sends SIGHUP again) loses nothing. A "
      "signal that the caller ignores (as nohup does) stays ignored. Every other signal whose "
      "default ends the process (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, ...) gives a "
      "terminal back first and names the files it leaves incomplete. A terminal that has "
      "stopped reading never holds the way out: it is given up on once it has taken nothing for "
      "a second. SIGPIPE and SIGXFSZ are ignored: a write to a reader that went "
      "away, or past the file size limit, fails instead of killing the process. Losing the "
      "window's display ends the program through its own path too, with exit status 5.",
      "A trace that cannot be written completely (a full disk, a reader that went away) ends "
      "the run through the program's own path, one line says so, and the exit status is 4. "
      "Writes that a signal interrupts are carried on.",
  };
  doc.optionsIntro = {
      "A value may also be given as --option=VALUE, and must be when it starts with -- "
      "(--trace --frames 83 is a usage error: the file name was forgotten; --trace=--frames "
      "names a file). Presented frames are counted from 1 over the whole run. A usage error is "
      "one line that states the rule broken, with the value quoted and any control character "
      "in it written as an escape. Two outputs (--record, --trace, --screenshot, --save-keys) "
      "that name one file, however spelled or linked, are a usage error, as is an output that "
      "names a key script that --keys @FILE reads. An option that the run cannot use "
      "(--record-format or --look without the window, --record-scale or --record-look with no "
      "video recording) gets a one-line warning and the run goes on."};
  doc.options = &optionTable();
  doc.sections = {keysSection(),     clockSection(),      motionSection(),      lookSection(),
                  terminalSection(), recordingSection(),  keyScriptSection(),   inputLogSection(),
                  traceSection(),    exitStatusSection(), environmentSection(), examplesSection()};
  doc.brief = briefHelp();
  return doc;
}

}  // namespace

const Documentation& launcherDocumentation() {
  // A static inside the function is built at the first call, and the language makes that safe when
  // several threads call at once. Building it then, and not at program start, avoids depending on
  // the order in which static objects of different source files are set up, since the builder
  // calls into the option table and the key script code. Callers get a const reference that stays
  // valid until the program exits and need not copy it.
  static const Documentation doc = buildDocumentation();
  return doc;
}

}  // namespace mode13::launcher
