// Sound cards that need no hardware: capture produces silence at the stream's rate, playback
// discards what it gets. Calls then carry real RTP on machines without a sound card.
#pragma once

#include <mediastreamer2/msfactory.h>

namespace ovix::webcall {

// Adds `count` null cards ("Null audio 1" ... "Null audio N") to the factory's card manager.
// The count is process-wide: every client of the process gets the same cards.
void RegisterNullSoundCards(MSFactory* factory, unsigned count);

}  // namespace ovix::webcall
