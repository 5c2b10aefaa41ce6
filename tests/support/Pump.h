// Pumping the calling thread's message queue, where the connection component
// hands its events to the owner's thread, until something has happened.
#pragma once

#include <chrono>
#include <functional>

// Pumps the calling thread's message queue until Done is true or TimeOut
// passes; true when Done.
bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds TimeOut = std::chrono::seconds(5));
// Pumps whatever is pending now and what arrives within Quiet.
void PumpFor(std::chrono::milliseconds Quiet);
