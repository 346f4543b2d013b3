// Threads that feed the sound device in real time (the engine's render thread,
// the clocked devices' play thread) must not queue behind ordinary work, or the
// device plays what the ring held before: a glitch.
#pragma once

// Raises the calling thread to a low real-time priority where the system allows
// it (root, or a user with an rtprio limit, as audio groups have), else to a
// raised nice value where allowed, else leaves it. True when real time was
// granted. Thread: any (the one to raise: render, device).
bool RaiseAudioThreadPriority();
