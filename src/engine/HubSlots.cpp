// The hub's places and the events raised for their clients, on the GUI thread.
#include "engine/HubSlots.h"

namespace sonavel {

int HubSlots::FreePlace() const {
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (clients_[slot] == nullptr) return slot;
    }
    return -1;
}

// The serial is new for each taking, even when the same client takes the slot again, so a loop
// that read the old one can tell.
void HubSlots::Take(int slot, SlotClient& client, AudioSlot& place) {
    clients_[slot] = &client;
    places_[slot] = &place;
    serials_[slot] = nextSerial_++;
}

void HubSlots::Free(int slot) {
    clients_[slot] = nullptr;
    places_[slot] = nullptr;
    serials_[slot] = 0;
}

void HubSlots::RaiseEvents(int64_t deviceFrames) {
    using Event = SlotClient::Event;
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (clients_[slot] == nullptr) continue;
        // Read before Update, so a change of owner during Update already keeps the first event
        // back.
        const uint64_t serial = serials_[slot];
        clients_[slot]->Update();
        // A handler may destroy its editor, or another editor may take the slot.
        for (const Event event : {Event::kStartRecord, Event::kPosition, Event::kEndRecord, Event::kEndPlay}) {
            // Ends this slot's round only: if the owner with serial 5 goes away in kStartRecord
            // and a new one gets serial 6, the newcomer hears none of the remaining events until
            // the next call.
            if (!StillThere(slot, serial)) break;
            clients_[slot]->Raise(event, deviceFrames);
        }
    }
}

void HubSlots::PlaybackReleased(int slot, uint32_t gen, bool reachedEnd) {
    // The place may have been freed before the release arrives; then nobody is told.
    if (clients_[slot] != nullptr) clients_[slot]->PlaybackReleased(gen, reachedEnd);
}

void HubSlots::StreamLost() {
    for (SlotClient* client : clients_) {
        if (client != nullptr) client->StreamLost();
    }
}

void HubSlots::HubClosing() noexcept {
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        // The client stops while its place still points at the hub; only then is that pointer
        // cleared.
        if (clients_[slot] != nullptr) clients_[slot]->HubClosing();
        if (places_[slot] != nullptr) places_[slot]->hub_ = nullptr;
    }
}

bool HubSlots::AnyBusy() const {
    for (const SlotClient* client : clients_) {
        if (client != nullptr && client->Busy()) return true;
    }
    return false;
}

// Both flags can be set at once; HubMeters::Source then lets recording win.
HubSlots::Doings HubSlots::Doing() const {
    Doings doings;
    for (const SlotClient* client : clients_) {
        if (client == nullptr) continue;
        if (client->Doing() == SlotClient::Activity::kRecording) doings.recording = true;
        if (client->Doing() == SlotClient::Activity::kPlaying) doings.playing = true;
    }
    return doings;
}

}  // namespace sonavel
