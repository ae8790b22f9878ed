// A logic built against a variant of the face (tests/CMakeLists.txt): against the next minor
// version with nothing else, or, with one of USE_FUTURE_METHOD, _FIELD or _TYPE, using one thing
// that only the future variant has. The program must refuse it at load, before its entry runs.
namespace Logic
{
    public static class LogicMain
    {
        public static void LoginMainInitial()
        {
            Engine.Log.Info("future logic: entry ran");
        }

        // Never called: the reference alone must be found at load.
        public static void UsesTheFuture()
        {
#if USE_FUTURE_METHOD
            Engine.Log.Warning("from the future");
#elif USE_FUTURE_FIELD
            Engine.Log.Verbose = true;
#elif USE_FUTURE_TYPE
            Engine.Telemetry.Count("from the future");
#endif
        }
    }
}
