// The program's entry: the hardware checks, the memory blocks, the effect sequence, the orderly
// shutdown and the exit text.
#include "shell/shell.h"

#include <cstring>

#include "effects/balls/balls.h"
#include "effects/cube/cube.h"
#include "effects/cube/edge_walker.h"
#include "effects/tunnel/ring.h"
#include "effects/tunnel/tunnel.h"
#include "effects/wave/wave.h"
#include "gfx/frame.h"
#include "gfx/random.h"
#include "gfx/span.h"
#include "gfx/starfield.h"
#include "gfx/transform.h"
#include "services/dos_memory.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13 {

namespace {

// Effect codes are the characters that select them on the command line.
constexpr int16_t effectCube = '1';
constexpr int16_t effectTunnel = '2';
constexpr int16_t effectBalls = '3';
constexpr int16_t effectWave = '4';

constexpr uint16_t frameBlockParagraphs = 4095;  // 65520 bytes: a frame buffer and 1520 spare
constexpr uint32_t frameUnits = frameDwords;
constexpr uint16_t textScreenUnits = 1000;  // 80 x 25 cells of character and attribute

constexpr uint16_t vgaSegment = 0xA000;
constexpr uint16_t textSegment = 0xB800;
constexpr uint16_t biosDataSegment = 0x0040;
constexpr uint16_t keyboardFlagsOffset = 0x0017;

constexpr uint8_t messageAttribute = 0x09;  // light blue on black
constexpr uint8_t displayCombinationSupported = 0x1A;
constexpr uint8_t firstVgaDisplayCode = 0x07;

// The three failure exits must not report success to whoever started the program.
constexpr uint8_t returnSuccess = 0;
constexpr uint8_t returnFailure = 1;

constexpr char requiresVgaMessage[] = "Requires VGA and 386+";
constexpr char needMemoryMessage[] = "Need more memory";
constexpr char noMemoryMessage[] = "No MeM";

}  // namespace

// The credit line, then the effect menu in code page 437 (E4h is a sigma, 81h u-umlaut, 86h
// a-ring); line breaks are line feed first, then carriage return.
const char exitText[] =
    "mode13: a VGA mode 13h demonstration, by the mode13 developers"
    "\x0A\x0A\x0D"
    "1:Cub\xE4   2:T\x81nn\xE4l"
    "\x0A\x0D"
    "3:Sph\xE4r\xE4 4:W\x86v\xE4";

namespace {

struct ShellState {
  FrameBuffer frameBuffer = nullptr;
  FrameBuffer backdropBuffer = nullptr;
  int16_t currentEffect = 0;
  int16_t effectAfterBalls = 0;
};
ShellState shell;

int16_t checkVga() {
  const DisplayCombination display = biosReadDisplayCombination();
  const bool vga = display.functionCode == displayCombinationSupported &&
                   display.activeDisplay >= firstVgaDisplayCode;
  return vga ? 0 : -1;
}

// Flags bits 12 to 15 tell the processors apart: an 8086-class part keeps them all set, an
// 80286 in real mode keeps them all clear, a 386 or later lets some of them change.
int16_t check386() {
  constexpr uint16_t highBits = 0xF000;
  const uint16_t saved = readFlags();
  writeFlags(static_cast<uint16_t>(saved & ~highBits));
  int16_t result = 0;
  if ((readFlags() & highBits) == highBits) {
    result = -1;
  } else {
    writeFlags(static_cast<uint16_t>(saved | highBits));
    if ((readFlags() & highBits) == 0) result = -1;
  }
  writeFlags(saved);
  return result;
}

// The BIOS never sees a key while the program's keyboard handler is in place, so the shift and
// lock states must be off before it goes in, and they stay off until the program ends.
void resetKeyboardFlags() {
  *realModePointer(biosDataSegment, keyboardFlagsOffset) = 0;
  biosCheckKeystroke();
}

void runEffectSequence() {
  do {
    EffectResult result = EffectResult::Quit;
    int16_t next = 0;
    switch (shell.currentEffect) {
      case effectCube:
        result = runCube(shell.frameBuffer);
        next = effectTunnel;
        break;
      case effectTunnel:
        result = runTunnel(shell.frameBuffer);
        next = effectBalls;
        break;
      case effectBalls:
        result = runBalls(shell.frameBuffer);
        next = shell.effectAfterBalls;
        break;
      case effectWave:
        result = runWave();
        next = effectCube;
        break;
      default:
        break;
    }
    shell.currentEffect = result != EffectResult::Quit ? next : 0;

    // Every effect stops as soon as it sees Space held; the next one must not see the same press.
    while (keyDown(scanSpace) != 0) {
    }
    fillDwords(realModePointer(vgaSegment, 0), static_cast<uint16_t>(frameUnits), 0);
  } while (shell.currentEffect >= effectCube && shell.currentEffect <= effectWave);
}

}  // namespace

void printMessage(const char* text) {
  const CursorPosition cursor = biosReadCursor(0);
  const auto length = static_cast<uint16_t>(std::strlen(text));
  biosWriteString(0, messageAttribute, length, cursor, reinterpret_cast<const uint8_t*>(text));
}

void exitWithMessage(const char* text, uint8_t returnCode) {
  printMessage(text);
  dosTerminate(returnCode);
}

void programMain(int argc, const char* const* argv) {
  if (checkVga() != 0 || check386() != 0) exitWithMessage(requiresVgaMessage, returnFailure);

  shell.frameBuffer = allocateParagraphs(frameBlockParagraphs);
  if (shell.frameBuffer == nullptr) exitWithMessage(needMemoryMessage, returnFailure);
  shell.backdropBuffer = allocateParagraphs(frameBlockParagraphs);
  if (shell.backdropBuffer == nullptr) exitWithMessage(needMemoryMessage, returnFailure);
  if (initStarfield(shell.backdropBuffer) != 0) exitWithMessage(noMemoryMessage, returnFailure);
  fillDwords(shell.backdropBuffer, static_cast<uint16_t>(frameUnits), 0);

  shell.currentEffect = effectTunnel;
  shell.effectAfterBalls = effectCube;
  if (argc >= 2) shell.currentEffect = static_cast<unsigned char>(argv[1][0]);
  if (shell.currentEffect < effectCube || shell.currentEffect > effectWave) {
    shell.currentEffect = effectTunnel;
  }

  // The wave maps are computed in text mode, before any handler is replaced.
  if (shell.currentEffect == effectWave) {
    shell.effectAfterBalls = effectWave;
    if (prepareWaveMaps(shell.frameBuffer) != 0) exitWithMessage(noMemoryMessage, returnFailure);
  }

  resetKeyboardFlags();
  installKeyboard();
  installTimer();
  fillDwords(realModePointer(textSegment, 0), textScreenUnits, 0);
  setVideoMode(videoModeGraphics);

  runEffectSequence();

  setVideoMode(videoModeText);
  removeTimer();
  removeKeyboard();
  exitWithMessage(exitText, returnSuccess);
}

void resetProgramState() {
  shell = ShellState{};
  resetHandlerState();
  resetRandomState();
  resetStarfieldState();
  resetCubeState();
  resetTunnelState();
  resetBallsState();
  resetWaveState();
}

void visitProgramState(ModuleStateVisitor visit, void* context) {
  const auto block = [&](const char* name, auto& state) {
    visit(context, name, &state, sizeof state);
  };
  block("shell", shell);
  block("handlerState", handlerState);
  block("randomState", randomState);
  block("transformMatrix", transformMatrix);
  block("spanSource", spanSource);
  block("spanDest", spanDest);
  block("spanTarget", spanTarget);
  block("starfield", starfield);
  block("lineContext", lineContext);
  block("cubeCorners", cubeCorners);
  block("tunnelState", tunnelState);
  block("tunnelTarget", tunnelTarget);
  block("ringHalfWidth", ringHalfWidth);
  block("ringHalfHeight", ringHalfHeight);
  block("ringOffsetX", ringOffsetX);
  block("ringOffsetY", ringOffsetY);
  block("wallTextureRow", wallTextureRow);
  block("ballVertices", ballVertices);
  block("ballDrawContext", ballDrawContext);
  block("waveState", waveState);
}

}  // namespace mode13
