// The hub's places on the stream: which editor holds each, and the events the hub raises for them.
#pragma once

#include <cstdint>

#include "engine/AudioEngine.h"
#include "engine/AudioSlot.h"

namespace sonavel {

// GUI thread only; nothing blocks but what a client's handlers do.
class HubSlots {
public:
    HubSlots() = default;
    HubSlots(const HubSlots&) = delete;
    HubSlots& operator=(const HubSlots&) = delete;

    // A free place, -1 when every place is taken.
    int FreePlace() const;
    // client holds place slot through place (its AudioSlot) from now on.
    void Take(int slot, SlotClient& client, AudioSlot& place);
    // slot is free again (its AudioSlot goes away).
    void Free(int slot);

    // Raises the due events of every client at deviceFrames, after its Update. A handler may destroy its editor,
    // or another editor may take the slot: the next event goes to the same owner only.
    void RaiseEvents(int64_t deviceFrames);
    // The audio thread let go of playback gen of slot.
    void PlaybackReleased(int slot, uint32_t gen, bool reachedEnd);
    // Every client hears that the stream failed (SlotClient::StreamLost).
    void StreamLost();
    // The hub goes away: every client stops without events and every place lets go of the hub.
    void HubClosing() noexcept;

    // Some client plays or records (or a playback's end is due).
    bool AnyBusy() const;
    // What the clients do: some records, some plays.
    struct Doings {
        bool recording = false;
        bool playing = false;
    };
    Doings Doing() const;

private:
    // A slot owned by the same client as when serial was read.
    bool StillThere(int slot, uint64_t serial) const { return clients_[slot] != nullptr && serials_[slot] == serial; }

    SlotClient* clients_[AudioEngine::kMaxSlots] = {};
    AudioSlot* places_[AudioEngine::kMaxSlots] = {};
    // Tells a slot's successive owners apart while events run.
    uint64_t serials_[AudioEngine::kMaxSlots] = {};
    uint64_t nextSerial_ = 1;
};

}  // namespace sonavel
