/*
 * Registers a mediastreamer2 sound-card description whose cards need no hardware: reading uses a
 * void source set to send silence, and writing uses a void sink that drops what it gets.
 * RegisterNullSoundCards stores the count in a file-level variable, then registers the
 * description. The card manager calls DetectCards at registration and at each reload, and
 * DetectCards builds that many cards from the same description. Because the count is read only
 * when detection runs, it has to be set before the description is registered.
 */
#include "webcall/linphone/NullSoundCard.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/mssndcard.h>

#include <string>

#include "webcall/linphone/SoundDeviceOrder.h"

namespace ovix::webcall {

namespace {

// A failed filter creation is returned as null without being configured; the caller gets no source
// in that case.
MSFilter* CreateReader(MSSndCard* card) {
    MSFilter* source = ms_factory_create_filter(card->sndcardmanager->factory, MS_VOID_SOURCE_ID);
    if (source != nullptr) {
        // The method takes its argument by address, so the flag lives in a local whose address is
        // passed.
        bool_t silence = TRUE;
        ms_filter_call_method(source, MS_VOID_SOURCE_SEND_SILENCE, &silence);
    }
    return source;
}

MSFilter* CreateWriter(MSSndCard* card) {
    return ms_factory_create_filter(card->sndcardmanager->factory, MS_VOID_SINK_ID);
}

// The card manager asks the description for its cards at registration and at every reload.
unsigned gNullCardCount = 0;

// MakeDescription stores this function's address but its definition comes later in the file, so it
// is declared here first.
void DetectCards(MSSndCardManager* manager);

MSSndCardDesc MakeDescription() {
    MSSndCardDesc desc{};
    desc.driver_type = kNullSoundDriver;
    desc.create_reader = CreateReader;
    desc.create_writer = CreateWriter;
    desc.detect = DetectCards;
    return desc;
}

// Built during static initialisation; its address goes to the manager and into every card, so it
// has to outlive them all, which a namespace-scope object does.
MSSndCardDesc gNullCardDescription = MakeDescription();

}  // namespace

namespace {

void DetectCards(MSSndCardManager* manager) {
    // Counting from 1 gives the names "Null audio 1" up to "Null audio N"; a count of 0 adds no
    // card.
    for (unsigned i = 1; i <= gNullCardCount; ++i) {
        MSSndCard* card = ms_snd_card_new(&gNullCardDescription);
        const std::string name = "Null audio " + std::to_string(i);
        // `name` is a local that dies at the end of the iteration, so the card gets its own copy
        // through ms_strdup.
        card->name = ms_strdup(name.c_str());
        card->capabilities = MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK;
        card->latency = 0;
        ms_snd_card_manager_add_card(manager, card);
    }
}

}  // namespace

void RegisterNullSoundCards(MSFactory* factory, unsigned count) {
    // Set before registering, because registration runs detection, which reads this count; a later
    // call also changes the count used by later reloads for the whole process.
    gNullCardCount = count;
    ms_snd_card_manager_register_desc(ms_factory_get_snd_card_manager(factory),
                                      &gNullCardDescription);
}

}  // namespace ovix::webcall
