// What every engine object of the face is: a scene object, a component or an object taken out of
// an archive. Handlers that take engine objects of any kind take this type (Engine.Object[]).
namespace Engine
{
    public abstract class Object
    {
        internal Object() { }
    }
}
