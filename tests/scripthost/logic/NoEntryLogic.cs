// A logic without the entry method: the boot still reaches the game loop.
namespace Logic
{
    public static class LogicMain
    {
        public static void SomethingElse() { }
    }
}
