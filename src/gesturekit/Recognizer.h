#pragma once

#include "gesturekit/GestureTemplate.h"

#include <QSet>

#include <array>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace tarnbolt::gestures {

// The answer for one stroke.
struct Recognition {
    QString letter;     // the best letter
    // 1 is a perfect match, a poor one can fall below 0: 1 − distance ÷
    // halfDiagonal − headingWeight × heading difference (− trimmedPenalty for
    // a trimmed stroke).
    double score = 0;
    // The best score minus the best other letter's, 1 when only one letter was
    // scored. A margin of Recognizer::clearLead or more is only known to be
    // that: the margin is then clearLead and `second` the best other letter
    // found, maybe not the best. Under minScore the stroke is no letter, and
    // `letter` and `score` are only the best found: when no letter came
    // within clearLead of minScore, the score is −∞ and the margin 0.
    double margin = 0;
    QString second; // the best other letter, empty when only one letter was scored
    double needed = 0;  // the score the best letter's matched shape needs to be confident
    int shape = -1;     // the best letter's matched shape, an index into Recognizer::prepared()
    bool isConfident = false;

    bool operator==(const Recognition &) const = default;
};

// A unistroke template matcher: strokes and templates are resampled, scaled
// into a square, centred, and compared point by point at the best rotation
// within ±18°. Every template is also tried squeezed and stretched
// horizontally, and the stroke also without its first and last 5 %, so a
// narrow drawing or a stray hook at either end does not spoil a match (a
// trimmed stroke's score is lowered by trimmedPenalty, so an end that is part
// of the letter, such as G's bar, still counts).
// The score weighs the direction the pen runs in beside where it is: an O
// started at the lower left and a D are close point by point, but a D's
// stem runs straight up where an O's side keeps turning.
// A turn about the centre keeps every point's distance from it, so the mean
// difference of those distances bounds a pairing's distance from below at
// any angle: pairings are tried from the lowest bound up and the search
// stops once no remaining one could change the best two letters' scores.
// A pairing that passes is bounded again, point by point, by the nearest
// each point can come to its partner within the ±18° the search turns; that
// sum stops as soon as it shows the pairing cannot beat both the second-best
// letter and its own letter's best; what room is left is then held against
// the least heading difference any turn in that range leaves, and only then
// is the angle searched. The bounds are exact: the answer is the same as
// trying every shape, except that a margin past clearLead is only known to
// be past it (letters that cannot come within clearLead of the best, or of
// minScore, are skipped too), so the second letter is the true one whenever
// the pad names it beside the best ("X or Y?", a margin under clearLead).
// Prepared once from its templates; build a new one when they change.
class Recognizer {
public:
    static constexpr double minScore = 0.65;
    static constexpr double minMargin = 0.02;
    // Past this lead over every other letter the answer is clear: letters
    // that cannot come within it of the best are not scored.
    static constexpr double clearLead = 0.1;
    static constexpr double minPathLength = 60;
    static constexpr std::array<double, 3> widths{1.0, 0.8, 1.25};
    static constexpr double squareSide = 250;
    static constexpr double halfDiagonal = 176.7766952966369; // half the diagonal of the square
    static constexpr double phi = 0.6180339887498949;         // golden ratio of the angle search
    static constexpr int comparedPoints = 64;
    static constexpr int trimmedPoints = 100;
    static constexpr double trimmedFraction = 0.05;
    static constexpr double angleRange = std::numbers::pi / 10;
    static constexpr double anglePrecision = std::numbers::pi / 90;
    static constexpr double headingWeight = 0.25;
    static constexpr int headingSpan = 2;
    static constexpr double trimmedPenalty = 0.02;
    // A confident answer also needs a close fit when its shape turns little:
    // a few random lines or a spiral come near an L, a T or an O far more
    // often than near a B. The score needed is sureScore less turnRelief for
    // each whole turn the matched shape makes, and never under minScore.
    static constexpr double sureScore = 0.78;
    static constexpr double turnRelief = 0.06;
    // A stroke of straight runs that happens to come near a letter is no
    // letter: a stroke with more sharp corners than any shape of its letter
    // needs extraCornerLead more than its shape's needed score to be
    // confident.
    static constexpr double cornerDegrees = 60;
    static constexpr double hookFraction = 0.08;
    static constexpr double cornerStep = 6;   // px between the points looked at
    static constexpr double cornerLean = 0.5; // of the stroke's slant taken out
    static constexpr double extraCornerLead = 0.07;
    // A hand rounds its corners: the turn of a corner rounded over more than
    // the 3 points each side the turn is looked at spreads over its
    // neighbours, and a right angle (less with a slant) may nowhere turn
    // more than cornerDegrees, such as an F's bar corner or the corner into
    // its middle bar. A stroke's point turning at least roundedFloor, as
    // much as any neighbour and with no sharp turn within 3 points, is a
    // corner too where the path turns more than cornerDegrees over
    // roundedSpan points each side, the narrow look saw at least
    // roundedShare of that (a bend, not a stretch of a curve), the path runs
    // straight roundedSpan points before and after it (turning under
    // straightArm there, or there at a sharp corner: the foot of F's stem
    // lies that near its middle bar's corner) and turns no more than
    // roundedGrowth times as much over roundedOuter points each side (a
    // curve goes on turning). Its degrees are the wider look's. Only a stroke's corners are looked for
    // so: the shapes are drawn sharp, and a shape's corner just under
    // cornerDegrees (A's bar with its foot drawn sharp) would come out as a
    // rounded one.
    static constexpr double roundedFloor = 35;
    static constexpr int roundedSpan = 6;
    static constexpr int roundedOuter = 12;
    static constexpr double roundedShare = 0.7;
    static constexpr double roundedGrowth = 1.2;
    static constexpr double straightArm = 25;
    // A letter of straight runs is known by where it turns: a stroke matched
    // with a shape that turns under 1.5 times (one needing more than
    // structureNeeded) needs structureLead more than the shape's needed score
    // unless its sharp corners and the shape's pair off, each within
    // structureSpread of the length along the stroke and structureDegrees of
    // the shape's turn. A few random points joined by lines often come near
    // such a letter, with their corners elsewhere. (With the slant half
    // taken out, a hand's corner turns within 40° of the shape's; 50° let in
    // more of those random lines.)
    static constexpr double structureNeeded = 0.69;
    static constexpr double structureLead = 0.06;
    static constexpr double structureSpread = 0.08;
    static constexpr double structureDegrees = 40;
    // A corner that turns little more than cornerDegrees is found on one
    // drawing and missed on the next: A's bar, where the pen comes back up
    // the right leg and turns into the bar, turns 45–70° as a hand draws it
    // and 61° in the shape (found on one of its widths only), and its turn
    // peaks near the stroke's end. Such a corner (under shallowUnder), of the
    // stroke or of the shape, pairs off with a shallow turn of the other
    // (over shallowDegrees, found as the corners are): the turn is still
    // there, where a random line that runs straight on has none.
    static constexpr double shallowDegrees = 40;
    static constexpr double shallowUnder = 70;
    // K's arms, F drawn as its bar and stem, and L are two straight arms
    // whose corner lies where the hand puts it: a slant lengthens K's upper
    // arm, a narrow F or L has a short bar, and the corner moves along the
    // stroke past structureSpread of the shape's. A stroke matched with such
    // a shape (one corner, no point of it off its two arms by more than
    // straightShape of the longer) whose corners do not pair off is still
    // its letter when it runs as two straight arms (Arms, straightened as it
    // is compared): no more sharp corners than the shape, no point off its
    // arm by more than armStray of the longer arm, the arms turning within
    // structureDegrees of the shape's, and the corner at least armShare of
    // the way from either end. Only for the letters the corner's opening
    // tells apart (sideOpening, upOpening, downOpening): a random line of
    // two runs comes near a V or an A as often, and nothing else holds those
    // back.
    static constexpr double armStray = 0.12;
    static constexpr double armShare = 0.2;
    static constexpr double straightShape = 0.05;
    // An L's or an F's bar lies level as drawn, however the hand slants, and
    // K's arms never do: a stroke of one sharp corner at most whose flatter
    // arm, as drawn, lies within levelDegrees of the horizontal has each K
    // score lowered by openingPenalty (a slanted L whose corner opens
    // between sidewaysUnder and upwardOver read as K).
    static constexpr double levelDegrees = 12;
    // Likewise a stroke that passes for an L or an F only as two straight
    // arms needs its flatter arm, as drawn, within barLevel of level: a
    // smooth curve that bends once comes near either, its arms anyhow.
    static constexpr double barLevel = 20;
    // A forward slant shortens Y's first arm and lengthens its second, and
    // with only half the slant taken out its arms still meet too early along
    // the stroke: a Y's corners pair off with its shape's also when found
    // with the whole slant taken out. (For every letter that let in more
    // random lines.)
    // A Y of an arm and a long arm leans back by itself (its long arm runs
    // down to the left), so a forward slant takes its stroke's fit past
    // slantHigh: its corners are also found with the whole fitted slant
    // taken out, held only within wholeLeanHigh.
    static constexpr char wholeLeanLetter = 'Y';
    static constexpr double wholeLeanHigh = 10;
    // J drawn as its bar across and back, then the stem: where the hand
    // goes back only a little the turn down into the stem comes early, or
    // runs into the bar's reversal as one run of sharp turns. A J's corners
    // also pair off with its shape's without the shape's turn after its
    // reversal (a corner turning at least reversalDegrees), the stroke's
    // corners and shallow turns between its own reversal and that turn's
    // place left out (reversalPairsOff).
    static constexpr char earlyTurnLetter = 'J';
    static constexpr double reversalDegrees = 140;
    // A small or quickly drawn J comes to a point at the foot of its hook:
    // one corner of 60–100° where the hook turns up, where its shapes run
    // round. Random lines that come near a J turn as sharply there but
    // keep to straight runs; the J's stem runs straight down most of its
    // height and its hook curls, so the turn from the stem into its tail
    // is far more than the corner's. A J matched with a shape of at most
    // one corner also pairs off (hookTurnsUp) where its last corner turns
    // under hookCorner, at least hookAfter along, its other corners pair
    // off with the shape's, and the hook is a J's: the stem from the
    // corner before (or the start), its upper stemUpper within stemTilt of
    // upright with the whole slant out, dropping at least stemDrop of the
    // height; the tail turning at least hookTurn from the stem, rising
    // within hookRise of the height, its path at most hookTail of the
    // stem's. (The hook's corner alone, paired off with where the shape
    // turns, let in random lines.)
    static constexpr char hookLetter = 'J';
    static constexpr double hookCorner = 100;
    static constexpr double hookAfter = 0.5;
    static constexpr double stemUpper = 0.6;
    static constexpr double stemTilt = 25;
    static constexpr double stemDrop = 0.5;
    static constexpr double hookTurn = 135;
    static constexpr std::pair<double, double> hookRise{0.05, 0.5};
    static constexpr double hookTail = 0.9;
    // A hand's J hook scores up to about 0.04 under its needed score; where
    // its best letter is hookLetter and the hook turns up as a J's (above,
    // or with no corner at all from its lowest point), it needs
    // hookAllowance less (margin as before). From a round hook's lowest
    // point its tail turns less than from a point: roundHookTurn.
    static constexpr double hookAllowance = 0.04;
    static constexpr double roundHookTurn = 110;
    // A letter drawn one of its ways may come nearer a shape of another: a
    // slanted Y of an arm and a long arm nearer its arms-back-stem shape, a
    // J across and back nearer the J hanging from its bar's right end, a T
    // from the middle of its bar whose junction with the stem runs round
    // nearer the T with its bar drawn left to right. A stroke matched with a
    // shape of one of these letters whose corners do not pair off is still
    // its letter where they pair off (in any of the ways above) with another
    // shape of the letter that, scored on its own, reaches its needed score;
    // a T only with both its bar's reversals (otherWayTurnBacks corners of
    // reversalDegrees or more: with fewer, random lines pass as T).
    static constexpr const char *otherWayLetters = "JTY";
    static constexpr char otherWayTurnBackLetter = 'T';
    static constexpr int otherWayTurnBacks = 2;
    // A P's bowl is often drawn narrower than its shape's narrowest width,
    // and a narrow bowl is a short one: the corner at the top of the stem,
    // and every later turn, lies further along the stroke than the shape's,
    // past structureSpread (about 0.1 further at 0.45 as wide as tall, none
    // at 0.7). A stroke narrower than P's narrowest prepared shape, both
    // straightened as compared, pairs off its corners also with those of
    // the shape it matched squeezed to its own width. (Its degrees still have to
    // match: the random lines that come near a P turn sharper where its
    // bowl runs round.) T is drawn the same way with a narrow bar (about
    // 0.6 as wide as tall, where its narrowest shape is 0.8): drawn stem up,
    // its junction and the bar's reversal lie later along the stroke than
    // the shape's, so it is squeezed too.
    static constexpr const char *narrowedLetters = "PT";
    // A P's bowl drawn 0.3–0.5 as wide as the letter is tall, or drawn
    // wobbling, still scores under P's needed score (a narrower shape let
    // random lines in as P), and a narrow bowl turns sharply at its far
    // side, a corner the shape lacks. A stroke whose best letter is
    // bowlLetter needs bowlAllowance less than its needed score, and its
    // corners pass for the shape's, where it closes on its stem
    // (closesOnStem): a straight stem from the foot to the top, then a bowl
    // that stays above bowlFloor of the height and ends back at the stem
    // between bowlEndHigh and bowlEndLow of the way down (within
    // bowlEndReach of the width), with no sharp corner before the stem's top
    // but the foot's reversal and no more than bowlMostCorners after it,
    // each after the first turning under bowlBend (random lines turn at
    // right angles or sharper there).
    static constexpr char bowlLetter = 'P';
    // A V drawn wide or narrow, or with its foot off the middle, scores just
    // under V's needed score and its corner lies past structureSpread of the
    // shape's. A stroke whose best letter is footLetter needs footAllowance
    // less than its needed score, and its corner passes for the shape's,
    // where it stands on its foot (standsOnFoot): one sharp corner, no point
    // off its two straight arms by more than footStray of the longer, the
    // corner between footShare and 1 − footShare of the way along and within
    // footEnds of its box's bottom, both ends within footEnds of the top,
    // the arms turning within footDegrees and neither lying within
    // footLevel of level (random lines of two runs with their corner low
    // meet narrower or wider, or lie flatter).
    static constexpr char footLetter = 'V';
    static constexpr double footAllowance = 0.02;
    static constexpr double footStray = 0.1;
    static constexpr double footShare = 0.35;
    static constexpr double footEnds = 0.2;
    static constexpr std::pair<double, double> footDegrees{100, 155};
    static constexpr double footLevel = 40;
    static constexpr double bowlAllowance = 0.04;
    static constexpr double stemEnds = 0.1;
    static constexpr double stemStray = 0.08;
    static constexpr double bowlFloor = 0.75;
    static constexpr double bowlEndHigh = 0.3;
    static constexpr double bowlEndLow = 0.7;
    static constexpr double bowlEndReach = 0.45;
    static constexpr double bowlBend = 85;
    static constexpr int bowlMostCorners = 3;
    // F drawn bar, stem down and back up, middle bar: the hand sets its
    // parts' lengths freely (a long stem, a short middle bar puts the stem's
    // foot and the middle bar's corner 0.06–0.10 further along the stroke
    // than the shape's) and rounds its square corners into shallow turns of
    // 43–60°. Its corners also pair off in order (inOrderPairOff) with those
    // of a shape that turns back (a reversal) between two corners.
    static constexpr char inOrderLetter = 'F';
    static constexpr double inOrderSpread = 2 * structureSpread;
    // A drawn with its bar: the hand comes back up the right leg only part
    // of the way and draws a shorter bar than the shape's, so its peak and
    // foot lie up to 0.11 further along the stroke than the shape's, and its
    // turn into the bar comes so near the end that it is not looked for (or
    // turns too little). Random lines that come as near (a peak, then back
    // on themselves) run straight to their end. A stroke matched with a
    // shape of barLetter that turns back at its second corner still pairs
    // off (barPairsOff) where its two corners lie in order with the shape's
    // first two, each no more than structureSpread earlier and barLate
    // later, turning within structureDegrees of them, and its end turns off
    // the run back up the leg toward the stroke's start by at least
    // barTurnsInto of its height (barTurnIn: the bar).
    static constexpr char barLetter = 'A';
    static constexpr double barLate = 0.12;
    static constexpr double barTurnsInto = 0.06;
    // Letters that some strokes come near both of need a wider margin
    // between them to be confident: a round E and a C 0.05, a slanted L and
    // K's arms 0.03 (more would hold back many slanted Ls).
    struct ConfusablePair {
        char first;
        char second;
        double margin;
    };
    static constexpr std::array<ConfusablePair, 2> confusablePairs{{{'C', 'E', 0.05}, {'K', 'L', 0.03}}};
    // An L slanted forward and K drawn as its arms alone ("<") are the same
    // stroke turned by 30° or so, more than the search's turn can tell. Where
    // they differ is which way the corner opens: K's arms open to the side,
    // an L's stem and bar open up and to the side whatever its slant. A
    // stroke with one sharp corner opening more than upwardOver above the
    // horizontal has each K score lowered by openingPenalty; one opening less
    // than sidewaysUnder has each L score lowered (between the two, only the
    // pair's margin tells them apart).
    static constexpr char sideOpening = 'K';
    static constexpr char upOpening = 'L';
    static constexpr double sidewaysUnder = 15;
    static constexpr double upwardOver = 19;
    static constexpr double openingPenalty = 0.1;
    // K's arms slanted forward lengthen the upper arm and steepen the lower:
    // a fitted slant says little of a stroke that runs mostly across
    // (slantOf fades out there), but the chord between the arms' ends stands
    // upright in an upright "<". A stroke with one sharp corner (or a
    // rounded one) opening within upwardOver of the horizontal is also
    // compared, straightened by its ends' chord (without the trimmed ends'
    // hooks), with K's one-cornered shapes alone, where the chord leans
    // forward by at most chordSlant (a slant of 30° turned by 6°, and the
    // ends a little off; 0.84, maxSlant, let a random line in as K), the
    // arms meet between armsMeet and 1 − armsMeet of the way down from the
    // upper end to the lower (about half way in K's arms, at the foot in a
    // slanted L, which straightened so came near them) and, straightened,
    // run straight (no point off its arm by more than armStray: a bent
    // random line let in as K).
    static constexpr double chordSlant = 0.75;
    // The chord may also lean back by up to chordBack (the hand's back
    // slant of 8°, the ends a little off), so an upright "<" or one leaning
    // back is straightened and matched with K's arms alone as well.
    static constexpr double chordBack = 0.2;
    // Such a stroke, straightened by its chord into two straight arms with
    // neither lying level and matched with K's arms, needs sideArmsAllowance
    // less than the shape's needed score (a small "<" wobbles off its shape
    // by more than a large one).
    static constexpr double sideArmsAllowance = 0.04;
    static constexpr double armsMeet = 0.3;
    // An L's stem and a Z's bars show the hand's slant where slantOf cannot:
    // slantOf is held within slantHigh and fades out for a stroke that runs
    // mostly across, so an L slanted 20° by its shape and 20–30° more by the
    // hand keeps much of its lean, and it takes a Z's diagonal for a lean
    // (a narrow Z is sheared by its diagonal, a wide one slanted by the hand
    // by nothing). A stroke that runs as such a letter's straight runs is
    // also compared, straightened by the lean those runs show (runsLean) and
    // by nothing more, with that letter's shapes alone.
    static constexpr char stemLetter = 'L';
    static constexpr char barsLetter = 'Z';
    static constexpr double runsLeanLow = -0.3;
    static constexpr double runsLeanHigh = 1.15;
    // Only straight runs show a lean: an L's arms straighter than armStray
    // asks (no point off its arm by more than leanArmsStray of the longer arm),
    // a Z's bars each within barsDegrees of level and of the other (a hand
    // turns both alike; a random line's runs lie anyhow).
    static constexpr double leanArmsStray = 0.06;
    static constexpr double barsDegrees = 15;
    // F drawn as its bar and stem alone opens down and to the side (about
    // −45°, −60° slanted): a stroke with one sharp corner opening above
    // downwardUnder has each F score lowered too (K's arms open near 0°).
    static constexpr char downOpening = 'F';
    static constexpr double downwardUnder = -25;
    // K's arms whose corner opens a little downward (−25° to −30°) still
    // have no level arm, where an F's bar lies near level: a stroke of one
    // sharp corner at most opening above slopedDownwardUnder (up to
    // downwardUnder) whose flatter arm, as drawn, lies more than slopedBar
    // off level (slopedArms) is not acted on as F. Its scores are left as
    // they are: an F turned by the hand has its bar that far off level now
    // and then, and lowering F's let such an F act as K.
    static constexpr double slopedDownwardUnder = -30;
    static constexpr double slopedBar = 18;
    // An O is a closed loop, left open by a tenth of a turn at most: a stroke
    // whose ends lie more than openGap of its box's larger side apart (a
    // nearly closed C, a G, a U) has each O score lowered by gapPenalty.
    // The gap alone cannot tell a C closed to a third of its width from an O
    // drawn a little open or oval (some of those leave as wide a gap), but
    // how far the stroke goes round its box's centre can: an O goes round
    // at least 0.9 of a turn, a nearly closed C 0.7 to 0.87. A stroke with
    // such a gap that goes round less than closedSweep has each O score
    // lowered by openingPenalty more.
    // An O's ends lie on its rim, where G's bar ends inside the letter: a
    // stroke with an end within innerEnd of its box's larger side from the
    // box's centre has each O score lowered by openingPenalty too.
    static constexpr char closedLetter = 'O';
    static constexpr double openGap = 0.38;
    static constexpr double gapPenalty = 0.03;
    static constexpr double closedSweep = 0.9;
    static constexpr double innerEnd = 0.2;
    // Under openGap the sweep round the box's centre tells a nearly closed
    // C from an O no better than the gap (the box of a C is cut short at
    // its gap, which moves the centre away from it), but the sweep round
    // the centre of the ellipse fitted to the stroke (ellipseSweep) is the
    // arc itself: about 0.77 to 0.84 of a turn for a nearly closed C, 0.9
    // or more for an O left open. A stroke whose ends lie more than
    // nearlyClosedGap apart (but not past openGap) and whose arc is under
    // closedArc is not acted on as an O. Its scores are left as
    // they are: lowering O's let an O left open, its arc measured short,
    // act as C.
    static constexpr double nearlyClosedGap = 0.3;
    static constexpr double closedArc = 0.875;
    // G's bar turns in from the end of its curve, sharply, and ends short of
    // the centre; an O's end runs on round its rim: a stroke with a sharp
    // corner of at least barTurn in its last barShare of its length and an
    // end within barReach of its box's larger side from the box's centre
    // (barTurnsIn) is not acted on as an O either (a G drawn so round that
    // its bar's end lies past innerEnd was).
    static constexpr double barTurn = 70;
    static constexpr double barShare = 0.15;
    static constexpr double barReach = 0.3;
    // An O turns all the way round, where a D's stem or a scribble's line
    // runs straight: a stroke with a straight run (turning under
    // straightDegrees at each point, as its corners are looked for) of at
    // least straightShare of its length has each O score lowered by
    // openingPenalty.
    static constexpr double straightDegrees = 10;
    static constexpr double straightShare = 0.2;
    // A W's middle peak stops short of its outer tops; a zig-zag of four
    // runs peaks about as high in the middle as at its ends. A stroke whose
    // middle rises to within middleDip of its box's height of its ends'
    // mean height has each W score lowered by dipPenalty.
    static constexpr char dippedLetter = 'W';
    static constexpr double middleDip = 0.12;
    static constexpr double dipPenalty = 0.2;
    // A round E's two bowls meet at its middle bar, which turns in towards
    // the open side and back: the stroke's middle lies well inside the hull
    // of its points, where a C's arc runs along its hull. A stroke whose
    // points between notchFrom and 1 − notchFrom of its length lie up to
    // more than notchDepth of its box's larger side inside that hull
    // (middleNotch) is not acted on as notchedLetter (a C's own wobbles
    // reach about 0.09; a round E's bar 0.2 to 0.48, drawn too fast to show
    // the bar still 0.13 or so).
    static constexpr char notchedLetter = 'C';
    static constexpr double notchFrom = 0.3;
    static constexpr double notchDepth = 0.1;
    // A hand slants its letters: each stroke and each shape is straightened
    // before they are compared, by the shear that best makes its runs
    // upright (slantOf). A shear changes that slant by its own amount, so a
    // letter slanted forward by 30° compares with its shape as if upright.
    // The straightening may differ from the shape's own by a hand's slant,
    // minSlant to maxSlant (as the tangent of the lean, the top to the
    // right); past that each whole unit costs slantPenalty: a diagonal line
    // is no I.
    static constexpr double slantLow = -0.3; // the straightening is held within these
    static constexpr double slantHigh = 0.45;
    static constexpr double minSlant = -0.27; // −15°
    static constexpr double maxSlant = 0.84;  // 40°
    static constexpr double slantPenalty = 0.5;

    Recognizer() = default;
    explicit Recognizer(const QList<GestureTemplate> &templates);

    // How far the search goes: `shown` skips what cannot change what is
    // shown or done (see Recognition::margin); `exact` scores every letter
    // that may be the best or the second, whatever its lead or score: slower,
    // the yardstick the skipping is checked against.
    enum class Search { shown, exact };

    // Nothing when the stroke is shorter than minPathLength, there is
    // nothing to compare with, or no usable variant of the stroke remains.
    std::optional<Recognition> recognize(const Stroke &points, Search search = Search::shown) const;

    // Whether an answer not acted on is a close second, which the pad names
    // with its best letter ("X or Y?"): at least minScore, the second letter
    // within clearLead.
    static bool isCloseSecond(const Recognition &answer)
    {
        return !answer.isConfident && answer.score >= minScore && !answer.second.isEmpty() && answer.margin < clearLead;
    }

    // The letters with at least one usable template.
    QSet<QString> letters() const;

    static double pathLength(const Stroke &points);
    // How far the stroke leans, as the shear x + slant × y (y down, the top
    // to the right for a positive slant) that makes its runs most upright:
    // the least-squares fit of its steps' dx against −dy, held within
    // slantLow to slantHigh, and faded out where the stroke hardly runs up
    // or down. Within those, shearing a stroke by s adds s to its slant.
    // `low` and `high` hold it within others.
    static double slantOf(const Stroke &points, double low = slantLow, double high = slantHigh);
    // What the difference between a stroke's slant and a shape's costs.
    static double slantLoss(double strokeSlant, double shapeSlant);
    static Stroke resample(const Stroke &points, int count);
    // The mean distance of two normalised strokes point by point, `a` turned
    // about the centre by `angle` (radians).
    static double distanceAtAngle(const Stroke &a, const Stroke &b, double angle);
    // distanceAtAngle at two angles at once, each the same to the last bit.
    static std::pair<double, double> distancesAtAngles(const Stroke &a, const Stroke &b, double angle1, double angle2);
    // The stroke resampled to 100 points; without its first 5 points; without
    // its last 5; without both.
    static std::array<Stroke, 4> trimmings(const Stroke &points);
    // How far the stroke turns in all, in whole turns (either way counts):
    // 1 for an O, 0 for a line.
    static double turns(const Stroke &points);
    // The stroke's sharp corners: runs of points turning more than
    // cornerDegrees, over 48 points, each compared with the directions 3
    // points before and after it; found with cornerLean of the stroke's
    // slant taken out (a shape's corners are found on the shape as prepared,
    // straightened; slant turns an F's or a K's corners by as much as it
    // leans, and all of it taken out let more random lines through as
    // letters) and points closer than cornerStep to the last one left out;
    // and its rounded corners (roundedFloor).
    static int corners(const Stroke &points);
    // Each sharp corner: where along the stroke it turns most (0 at the
    // start, 1 at the end) and by how many degrees. A turn within
    // hookFraction of either end is a hook the pen made setting down or
    // lifting, not a corner of the letter.
    struct Corner {
        double at;
        double degrees;
        QPointF point; // on the stroke resampled to 48 points
    };
    static std::vector<Corner> cornerList(const Stroke &points);
    // The same with the stroke sheared by `lean` (x grows by lean × y)
    // instead of by cornerLean of its slant, turns of more than `over`
    // degrees counted; rounded corners (roundedFloor) left out when
    // `rounded` says so.
    enum class Rounded { found, ignored };
    static std::vector<Corner> cornerList(const Stroke &points, double lean, Rounded rounded = Rounded::found,
                                          double over = cornerDegrees);
    // Which way a stroke's only sharp corner opens: the mean of the
    // directions from the corner to the stroke's two ends, in degrees above
    // the horizontal (the screen's y grows down), −180 to 180. Nothing when
    // the stroke has no sharp corner or more than one.
    static std::optional<double> openingDegrees(const Stroke &points, const std::vector<Corner> &corners);
    // How much the opening lowers `letter`'s scores (sideOpening's,
    // upOpening's; 0 for every other letter and for no opening).
    static double openingLoss(const QString &letter, std::optional<double> opening);
    // The forward lean of the chord from the stroke's lower end to its upper
    // (as the shear's slant, see slantOf); nothing when it leans back past
    // chordBack, lies level or leans forward past chordSlant.
    static std::optional<double> chordLean(const Stroke &points);
    // Whether `corner` lies between armsMeet and 1 − armsMeet of the way
    // down from the stroke's upper end to its lower.
    static bool meetsHalfWay(const Stroke &points, const QPointF &corner);
    // How far apart the stroke's ends lie, in units of its box's larger side.
    static double endGap(const Stroke &points);
    // How far the stroke's end turns off the run that leaves `corner`, toward
    // the side the stroke started on, in units of the box's height: the
    // turn from the run back up A's leg into its bar.
    static double barTurnIn(const Stroke &points, const Corner &corner);
    // How far the stroke goes round the centre of its box, in turns either
    // way: the angle its points sweep as seen from there (about 1 for an O,
    // 0.8 for a nearly closed C, half a turn for a line through it).
    static double sweep(const Stroke &points);
    // How near the nearer of the stroke's ends comes to its box's centre,
    // in units of the box's larger side (0.5 for a stroke with no extent).
    static double endToCentre(const Stroke &points);
    // How far the stroke goes round the centre of the ellipse fitted to it
    // (least squares, over the stroke resampled to comparedPoints), in turns
    // either way, measured with the ellipse made round: the arc's share of
    // a whole turn. 0 when no ellipse fits.
    static double ellipseSweep(const Stroke &points);
    // How much the gap, the sweep (only looked at past openGap) and the end
    // nearer the centre lower `letter`'s scores (closedLetter's; 0 for
    // every other letter).
    static double gapLoss(const QString &letter, double gap, double sweep, double endReach);
    // Whether the stroke's sharp corners and the end nearer its box's
    // centre are G's bar turning in (barTurn, barShare, barReach).
    static bool barTurnsIn(const std::vector<Corner> &corners, double endReach);
    // The longest straight run of the stroke (see straightDegrees), as a
    // share of its length: 0 for an O, about a third for a D's stem.
    static double straightRun(const Stroke &points);
    // How much the straight run lowers `letter`'s scores (closedLetter's; 0
    // for every other letter).
    static double roundLoss(const QString &letter, double run);
    // How far the middle of the stroke (its highest point between 0.35 and
    // 0.65 of its length) lies below the mean of its ends' tops (each end's
    // highest point within its first or last 0.15), in units of its box's
    // height: about 0.2 to 0.5 for a W, near 0 for a zig-zag.
    static double middleDrop(const Stroke &points);
    // How much the middle's drop lowers `letter`'s scores (dippedLetter's; 0
    // for every other letter).
    static double dipLoss(const QString &letter, double drop);
    // How far inside the convex hull of the stroke's points its middle
    // (between notchFrom and 1 − notchFrom of its length) reaches, in units
    // of its box's larger side: near 0 for a C, 0.2 or more for a round E.
    static double middleNotch(const Stroke &points);
    // Whether every sharp corner of the stroke pairs off with one of the
    // shape's (structureSpread, structureDegrees) and none of either is left.
    static bool cornersPairOff(const std::vector<Corner> &stroke, const std::vector<Corner> &shape);
    // The stroke's shallow turns: found as its corners are, turning more
    // than shallowDegrees but not more than cornerDegrees.
    static std::vector<Corner> shallowTurns(const Stroke &points);
    // The same, where a corner under shallowUnder may pair off with a
    // shallow turn of the other instead of a corner, and a shallow turn may
    // be left.
    static bool cornersPairOff(const std::vector<Corner> &stroke, const std::vector<Corner> &strokeShallow,
                               const std::vector<Corner> &shape, const std::vector<Corner> &shapeShallow);
    // The same, the shape's first corner after a reversal left out and the
    // stroke's corners and shallow turns after its first reversal, up to
    // structureSpread past that corner, left out too (earlyTurnLetter);
    // false when either has no such reversal.
    static bool reversalPairsOff(const std::vector<Corner> &stroke, const std::vector<Corner> &strokeShallow,
                                 const std::vector<Corner> &shape, const std::vector<Corner> &shapeShallow);
    // Whether the stroke's corners (and shallow turns, `strokeShallow`) pair
    // off with those of `shape` (prepared: straightened, as compared)
    // squeezed to the stroke's width for its height with its slant taken
    // out; false when the stroke, so straightened, is not narrower than
    // `narrowest` (width for height: its letter's narrowest prepared shape's).
    static bool narrowedPairOff(const Stroke &points, const std::vector<Corner> &strokeCorners,
                                const std::vector<Corner> &strokeShallow, const Stroke &shape, double narrowest);
    // Whether the stroke, straightened, runs as a P's stem and bowl (see
    // bowlAllowance): the last point within stemEnds of its box's bottom
    // (the stem's foot) runs up to within stemEnds of the top off the line
    // between them by no more than stemStray of the height, every later
    // point stays above bowlFloor, the end lies back at the stem, and the
    // stroke's `corners` are those of a stem and a bowl.
    static bool closesOnStem(const Stroke &points, const std::vector<Corner> &corners);
    // Whether a stroke stands on one corner as a V (see footAllowance).
    static bool standsOnFoot(const Stroke &points, const std::vector<Corner> &corners);
    // Whether the stroke's two corners pair off with the first two of
    // `shape`'s, the second of which turns back, as barLetter's bar allows:
    // later by up to barLate, its end turning in by barTurnsInto (barTurnIn).
    static bool barPairsOff(const Stroke &points, const std::vector<Corner> &stroke, const std::vector<Corner> &shape);
    // Whether the stroke's last corner is a J's hook drawn to a point and
    // its other corners pair off with those of the shape `shape` (at most
    // one: see hookLetter); with `rounded`, a stroke with no corner at all
    // takes its lowest point for the hook's (see hookAllowance).
    static bool hookTurnsUp(const Stroke &points, const std::vector<Corner> &stroke, const std::vector<Corner> &shape,
                            bool rounded = false);
    // Whether the stroke's corners and its shallow turns (those not within
    // half of structureSpread of a corner), taken in order along the stroke,
    // are as many as the shape's corners and each lies within inOrderSpread
    // and structureDegrees of the shape's corner of the same place in order;
    // false unless the shape's middle corner is a reversal and the stroke's
    // is one too.
    static bool inOrderPairOff(const std::vector<Corner> &stroke, const std::vector<Corner> &strokeShallow,
                               const std::vector<Corner> &shape);
    // A stroke as two arms, sheared by `lean` (x grows by lean × y), over 48
    // points without the ends' hookFraction: split at the point farthest
    // from the line between its ends; where that lies (0 at the start, 1 at
    // the end), how many degrees the arms turn, how far the farthest point
    // lies off its arm in units of the longer arm, how near the flatter arm
    // comes to level, in degrees, and the split itself.
    struct Arms {
        double at = 0;
        double degrees = 0;
        double stray = 1;
        double level = 90;
        QPointF point; // the split, on the stroke as given
    };
    static Arms arms(const Stroke &points, double lean);
    // Whether a stroke's arms and sharp corners pass for a shape's two
    // straight arms (the shape's arms and corners; see armStray).
    static bool armsPass(const Arms &stroke, std::size_t strokeCorners, const Arms &shape, std::size_t shapeCorners);
    // The lean an L's or a Z's straight runs show (stemLetter, barsLetter),
    // as the shear's slant (see slantOf): an L (`points` without its ends'
    // hooks, `arms` as drawn) of one sharp corner at most and two straight
    // arms (leanArmsStray), its stem running down and its bar, the second arm,
    // to the right within barLevel of level, by the lean of its stem; a Z of
    // two sharp corners (`corners`) whose first and last runs go to the
    // right within barsDegrees of level and of each other and whose middle
    // run goes back down to the left, by the mean lean from its start to its second corner and
    // from its first corner to its end. Nothing for any other stroke or
    // letter, or a lean past runsLeanLow to runsLeanHigh.
    static std::optional<double> runsLean(const Stroke &points, const std::vector<Corner> &corners, const Arms &arms,
                                          char letter);
    // How much a stroke's flatter arm lowers `letter`'s scores (sideOpening's
    // within levelDegrees of level; 0 otherwise).
    static double levelLoss(const QString &letter, double level);
    // Whether a stroke's opening and flatter arm are K's arms, not F's bar
    // and stem (slopedDownwardUnder, slopedBar).
    static bool slopedArms(std::optional<double> opening, double level);
    // The margin two letters need between them: that of their pair in
    // confusablePairs (either way round), else minMargin.
    static double pairMargin(const QString &a, const QString &b);
    // Scribbles that come near a letter with a shape the letter's strokes
    // do not have are not acted on (scribbleLike):
    // - a few random points joined by lines near a letter of two straight
    //   arms (A, V, K, L, F drawn as its bar and stem) with a bend in an arm:
    //   a stroke matched with such a shape (one corner, its arms straight
    //   within straightShape) a point of which lies off its own two arms by
    //   more than bentArmsStray of the longer arm, leading the shape's
    //   needed score by under bentArmsLead (a hand's arms stray under 0.1,
    //   nearly all under 0.07);
    // - a curve near a letter of one straight run (I): a stroke matched with
    //   a shape without a corner that runs straight (bowing under
    //   straightShape) and that bows by more than bowedLine itself (a hand's
    //   line bows under 0.08);
    // - two straight runs near a J, whose hook curves: a stroke matched as
    //   hookLetter whose arms stray under straightHook, leading its needed
    //   score by under straightHookLead (a hand's J strays 0.1 and more).
    static constexpr double bentArmsStray = 0.14;
    static constexpr double bentArmsLead = 0.08;
    static constexpr double bowedLine = 0.1;
    static constexpr double straightHook = 0.08;
    static constexpr double straightHookLead = 0.1;
    bool scribbleLike(const Stroke &points, const Recognition &recognition) const;
    // How far the point of a stroke, sheared by `lean`, farthest from the
    // line between its ends (without the ends' hookFraction) lies off that
    // line, in units of the line's length.
    static double bow(const Stroke &points, double lean);
    // The score a match with the prepared shape `index` needs to be confident.
    double neededScore(std::size_t index) const { return m_needed[index]; }
    // The sharp corners of the prepared shape `index`.
    const std::vector<Corner> &shapeCorners(std::size_t index) const { return m_shapeCorners[index]; }

    const std::vector<std::pair<QString, Stroke>> &prepared() const { return m_prepared; }

private:
    using Radii = std::array<double, comparedPoints>;
    static Radii radii(const Stroke &normalised);
    // Each point's distance from the centre and the point itself, and the
    // direction the stroke runs in from it (over headingSpan points; 0, 0
    // where it does not move or near the end).
    struct Polar {
        Radii r{};
        Radii x{};
        Radii y{};
        Radii hx{};
        Radii hy{};
    };
    static Polar polar(const Stroke &normalised);
    // The least mean distance any turn within ±angleRange can give, or
    // something at least `limit` once the sum shows it cannot come under it;
    // `radial` is the sum of the points' differences of radius. Every
    // normalised stroke has comparedPoints points.
    static double turnedBound(const Polar &a, const Polar &b, double size, double limit, double radial);

    // Resampled, straightened (slantOf, stored in `slant` when given),
    // scaled into the square and centred.
    static Stroke normalise(const Stroke &points, double *slant = nullptr);
    // The least distance over the turns searched, and the turn that gives it.
    struct Fit {
        double distance;
        double angle;
    };
    static Fit bestFit(const Stroke &a, const Stroke &b);
    // The mean difference of the directions the two strokes run in, point by
    // point (`a` turned by `angle`), as the distance between unit vectors: 0
    // to 2. Points where either stroke does not move are left out.
    static double headingDistance(const Polar &a, const Polar &b, double angle);
    // The least headingDistance any turn within ±angleRange can give, or
    // something at least `limit` once the sum shows it cannot come under it.
    static double headingBound(const Polar &a, const Polar &b, double limit);

    std::vector<std::pair<QString, Stroke>> m_prepared;
    // Per prepared shape: its letter's index in m_letters (numbered in the
    // order first met) and its points' distances from the centre.
    std::vector<int> m_letterOf;
    std::vector<Radii> m_radii;
    std::vector<std::array<double, 4 * comparedPoints>> m_radiiByFour; // shapes 4k to 4k + 3, point by point
    std::vector<Polar> m_polar;
    std::vector<double> m_needed;
    std::vector<double> m_slant; // per prepared shape, the slant it was straightened by
    std::vector<int> m_letterCorners; // per letter, the most corners of its shapes
    std::vector<double> m_letterNarrowest; // per letter, the least width for height of its prepared shapes
    std::vector<std::vector<Corner>> m_shapeCorners; // per prepared shape
    std::vector<std::vector<Corner>> m_shapeShallow; // per prepared shape, its shallow turns
    std::vector<Arms> m_shapeArms;                   // per prepared shape, as prepared
    std::vector<double> m_shapeBow;                  // per prepared shape, as prepared (see bow)
    std::vector<bool> m_sideArms; // per prepared shape, whether it is K's arms alone (sideOpening, one corner)
    QList<QString> m_letters;
};

} // namespace tarnbolt::gestures
