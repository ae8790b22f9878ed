// The waits a managed routine can yield, besides `yield return null` (one frame), a
// RoutineHandle (until that routine has ended) and another IEnumerator (started as a child
// routine and waited for):
//   yield return new WaitSeconds(0.5f);   // game time; stands still while the time scale is 0
//   yield return new NextFrame();         // the same as null
namespace Engine
{
    public sealed class WaitSeconds
    {
        public readonly float seconds;
        public WaitSeconds(float seconds) { this.seconds = seconds; }
    }

    public sealed class NextFrame
    {
    }
}
