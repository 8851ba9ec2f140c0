// The keyboard controller, its hold on releases, and the BIOS keyboard handler and service.
#include "host/machine/keyboard.h"

#include <utility>

namespace mode13::host {

namespace {

constexpr uint16_t dataPort = 0x60;
constexpr uint8_t breakBit = 0x80;

bool isPrefix(uint8_t code) {
  return code == 0xE0 || code == 0xE1;
}

// A press that came together with its release is seen once the program has presented two frames
// since (every effect tests its keys once between two frames), or has made as many points of
// contact as a busy-wait takes (a loop that polls without presenting, like the wait for Space to
// be up).
constexpr uint64_t framesToSeeAPress = 2;
constexpr uint64_t contactsToSeeAPress = 100;

// Set-1 make codes 00h to 39h as the BIOS turns them into characters (no shift held).
constexpr char plainCharacters[] =
    "\0\x1b"
    "1234567890-=\x08\x09"
    "qwertyuiop[]\x0d\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";

}  // namespace

void KeyboardController::queueBytes(uint64_t at, const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) queue_.emplace(at, byte);
  updateLine();
}

void KeyboardController::queueBytesFirst(uint64_t now, const std::vector<uint8_t>& bytes) {
  auto before = queue_.begin();
  if (prefixDelivered_ && before != queue_.end()) ++before;
  // Taking the place of the first byte that waits keeps the queue in order of arrival.
  uint64_t at = before == queue_.end() ? now : std::min(now, before->first);
  if (before != queue_.begin()) at = std::max(at, std::prev(before)->first);
  for (uint8_t byte : bytes) queue_.emplace_hint(before, at, byte);
  updateLine();
}

void KeyboardController::queueBytesAfterFrame(uint64_t frame, uint64_t delayNs,
                                              std::vector<uint8_t> bytes, bool first) {
  afterFrame_.emplace(frame, FrameBytes{delayNs, std::move(bytes), first});
}

void KeyboardController::framePresented(uint64_t frame, uint64_t now) {
  const auto [first, last] = afterFrame_.equal_range(frame);
  for (auto it = first; it != last; ++it) {
    if (it->second.first && it->second.delayNs == 0) {
      queueBytesFirst(now, it->second.bytes);
    } else {
      queueBytes(now + it->second.delayNs, it->second.bytes);
    }
  }
  afterFrame_.erase(first, last);
}

std::optional<uint8_t> KeyboardController::readPort(uint16_t port) {
  if (port == dataPort) return data_;
  return std::nullopt;
}

uint64_t KeyboardController::nextArrivalAfter(uint64_t t) const {
  const auto next = queue_.upper_bound(t);
  return next == queue_.end() ? never : next->first;
}

bool KeyboardController::releaseMustWait(size_t key, uint64_t releaseDueAt) const {
  const Press& press = presses_[key];
  return press.unseen && releaseDueAt <= press.deliveredAt &&
         progress_.framesPresented < press.frame + framesToSeeAPress &&
         progress_.contacts < press.contact + contactsToSeeAPress;
}

// A key's release never overtakes the program's view of its press. A release that falls due after
// its press came in keeps its time (a key pressed and released between two of the program's tests
// goes unnoticed, as on a PC). One that was already due when the press came in (the host stalled,
// a front end got both in one batch) waits, and everything behind it with it, until the program
// has had its chance to see the key held.
void KeyboardController::updateLine() {
  holding_ = false;
  if (queue_.empty()) {
    pic_.setRequest(irq, never);
    return;
  }
  auto it = queue_.begin();
  bool extended = prefixDelivered_;
  if (isPrefix(it->second) && std::next(it) != queue_.end()) {
    extended = true;
    ++it;
  }
  const uint8_t code = it->second;
  holding_ = !isPrefix(code) && (code & breakBit) != 0 &&
             releaseMustWait(keyIndex(code, extended), it->first);
  pic_.setRequest(irq, holding_ ? never : queue_.begin()->first);
}

void KeyboardController::acknowledge() {
  const auto front = queue_.begin();
  data_ = front->second;
  queue_.erase(front);
  trace_.hexEvent("key", data_, 2);
  if (isPrefix(data_)) {
    prefixDelivered_ = true;
    updateLine();
    return;
  }
  Press& press = presses_[keyIndex(data_, std::exchange(prefixDelivered_, false))];
  if ((data_ & breakBit) != 0) {
    press.down = false;
    press.unseen = false;
  } else {
    press = Press{true, true, clock_.now(), progress_.framesPresented, progress_.contacts};
  }
  updateLine();
}

std::vector<uint8_t> KeyboardController::releasesOfKeysDown() const {
  std::vector<uint8_t> releases;
  for (size_t key = 0; key < presses_.size(); ++key) {
    if (!presses_[key].down) continue;
    if ((key & 0x80) != 0) releases.push_back(0xE0);
    releases.push_back(static_cast<uint8_t>((key & 0x7F) | breakBit));
  }
  return releases;
}

void BiosKeyboard::powerOn() {
  memory_.bda(keyboardFlagsOffset) = 0x20;  // num lock on, as most BIOSes leave it
  memory_.setBdaWord(typeAheadHeadOffset, typeAheadStart);
  memory_.setBdaWord(typeAheadTailOffset, typeAheadStart);
}

// Shift and lock states into 0040:0017, keys into the type-ahead buffer.
void BiosKeyboard::interrupt(uint8_t code) {
  if (isPrefix(code)) {
    state_.extendedPrefix = true;
    return;
  }
  const bool extended = std::exchange(state_.extendedPrefix, false);
  const bool release = (code & breakBit) != 0;
  const uint8_t make = code & 0x7F;
  uint8_t& shiftFlags = memory_.bda(keyboardFlagsOffset);
  const auto hold = [&](uint8_t bit) {
    shiftFlags =
        release ? static_cast<uint8_t>(shiftFlags & ~bit) : static_cast<uint8_t>(shiftFlags | bit);
  };
  const auto toggle = [&](uint8_t bit) {
    if (!release) shiftFlags = static_cast<uint8_t>(shiftFlags ^ bit);
  };
  switch (make) {
    case 0x36:
      if (!extended) hold(0x01);
      break;  // E0 36 is a fake shift of the grey keys
    case 0x2A:
      if (!extended) hold(0x02);
      break;
    case 0x1D:
      hold(0x04);
      break;
    case 0x38:
      hold(0x08);
      break;
    case 0x46:
      toggle(0x10);
      break;
    case 0x45:
      toggle(0x20);
      break;
    case 0x3A:
      toggle(0x40);
      break;
    case 0x52:
      toggle(0x80);
      [[fallthrough]];
    default:
      if (!release) storeKeystroke(make, extended);
      break;
  }
}

void BiosKeyboard::storeKeystroke(uint8_t make, bool extended) {
  uint8_t character = 0;
  if (!extended && make < sizeof plainCharacters - 1) {
    character = static_cast<uint8_t>(plainCharacters[make]);
    const uint8_t shiftFlags = memory_.bda(keyboardFlagsOffset);
    const bool upper = ((shiftFlags & 0x03) != 0) != ((shiftFlags & 0x40) != 0);
    if (upper && character >= 'a' && character <= 'z') {
      character = static_cast<uint8_t>(character - 32);
    }
  }
  const uint16_t tail = memory_.bdaWord(typeAheadTailOffset);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next == typeAheadEnd) next = typeAheadStart;
  if (next == memory_.bdaWord(typeAheadHeadOffset)) return;  // full: the BIOS would beep
  memory_.setBdaWord(tail, static_cast<uint16_t>(make << 8 | character));
  memory_.setBdaWord(typeAheadTailOffset, next);
}

uint16_t BiosKeyboard::checkKeystroke() {
  const uint16_t head = memory_.bdaWord(typeAheadHeadOffset);
  if (head == memory_.bdaWord(typeAheadTailOffset)) return 0;
  return memory_.bdaWord(head);
}

}  // namespace mode13::host
