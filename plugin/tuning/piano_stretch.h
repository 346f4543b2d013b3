// How far a tuned concert grand lies from equal temperament, key by key: the
// octave stretch that the stiffness of its strings asks the tuner for.
#pragma once

namespace tuning {

// Cents above equal temperament at `pitch` (a fractional key number, 69 = A4)
// for a typical concert grand: 0 at A4, about -1 at A3, -4 at A2, -11 at A1
// and -30 at A0; +1 at A5, +6 at A6, +25 at A7 and +35 at C8. This is the
// shape of the Railsback curve, the average of tunings measured on grands.
//
// Why this curve: a stiff string's partials lie sharp of whole multiples, and
// a tuner makes each octave beat-free against the partials, so each octave is
// a little wider than 2:1. The stiffness grows toward both ends of the
// keyboard (short thick strings in the treble, the wound bass), so the
// widening adds up octave by octave roughly as an exponential away from the
// middle. Each side is one exponential through 0 at A4 and its end (A0 or
// C8), whose growth is fitted to the figures above. Beyond A0 and C8, where no
// piano has strings, the curve goes on along its end slope instead of
// growing without bound. Allocates nothing. Thread: any.
double railsbackCents(double pitch);

}  // namespace tuning
