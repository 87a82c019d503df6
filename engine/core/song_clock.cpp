// The song clock: ticks, rows and order positions, pending jumps, pattern delay and the song end.
#include "engine/core/core.h"
#include "engine/model/model.h"
#include "engine/replay/replay.h"

uint8_t playOnce;

uint32_t TickStep() noexcept {
  ModuleRecord& song = moduleRecord;
  if (song.tick == 0) {
    if (song.nextOrder >= 0) song.orderPos = song.nextOrder;
    if (song.nextRow >= 0) song.row = song.nextRow;
    song.nextOrder = -1;
    song.nextRow = -1;
    // A break row that the pattern it leads to lacks starts that pattern at its first row, so
    // that no cell outside a pattern is read; see BreakBeyondTheNextPatternsRows.
    if (song.row >= song.patterns[song.orderTable[song.orderPos]].rows) song.row = 0;
    const PatternSlot& played = ProcessRow();
    const int32_t candidate = song.nextRow >= 0 ? song.nextRow : song.row + 1;
    if (candidate < played.rows) {
      song.nextRow = candidate;
    } else {
      song.nextRow = 0;
      if (song.orderPos + 1 < song.songLength) {
        song.nextOrder = song.orderPos + 1;
      } else if (playOnce != 0) {
        return 0;
      } else {
        song.nextOrder = song.restartPos < song.songLength ? song.restartPos : 0;
      }
    }
  } else {
    ProcessTick();
  }
  // Read after the processing, so that a BPM set on this tick already sets its length.
  const uint32_t frames = song.framesPerTick;
  song.tick += 1;
  if (song.tick >= song.speed + song.delayTicks) {
    song.tick = 0;
    song.delayTicks = 0;
  }
  return frames;
}
