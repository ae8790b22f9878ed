// Json.RecordReader: fills one value of any mapped type (a record, a list, a tree) from events.
//
// A stack of open containers says where each event goes. A record frame knows which member the
// next value fills; a member that names no field, and a repeated member (the first one counts),
// are skipped whole. A fault below a record or array is reported with the member's path, as
// "AssetsBundleMD5List[3].key: expected a string, found a number".
using System;
using System.Collections;
using System.Collections.Generic;
using System.Text;

namespace Engine
{
    public static partial class Json
    {
        internal sealed class RecordReader : ISink
        {
            enum Kind { Record, Array, Dictionary, Tree, Skip }

            sealed class Frame
            {
                public Kind Kind;
                public object Target;          // the record, IList, IDictionary or Value being filled
                public RecordMapping Record;
                public Mapping Element;        // Array, Dictionary
                public Action Close;           // stores the finished container in its slot
                public int Current = -1;       // Record: the member being filled; Array: the element index
                public bool[] Seen;            // Record: members already filled
                public string Key;             // Dictionary and Tree: the pending member name
            }

            readonly Mapping _root;
            readonly List<Frame> _frames = new List<Frame>();
            object _result;

            public RecordReader(Mapping root, object initial)
            {
                _root = root;
                _result = initial;
            }

            public object Result { get { return _result; } }

            public void Null() { OnValue(new Event(Type.Null, false, null)); }
            public void Bool(bool value) { OnValue(new Event(Type.Bool, value, null)); }
            public void Number(string text) { OnValue(new Event(Type.Number, false, text)); }
            public void String(string text) { OnValue(new Event(Type.String, false, text)); }
            public void StartObject() { OnValue(new Event(Type.Object, false, null)); }
            public void StartArray() { OnValue(new Event(Type.Array, false, null)); }
            public void EndObject() { Pop(); }
            public void EndArray() { Pop(); }

            public void Key(string name)
            {
                Frame frame = _frames[_frames.Count - 1];
                switch (frame.Kind)
                {
                    case Kind.Tree:
                        frame.Key = name;
                        break;
                    case Kind.Dictionary:
                        frame.Key = ((IDictionary)frame.Target).Contains(name) ? null : name;
                        break;
                    case Kind.Record:
                        int i = frame.Record.IndexOf(name);
                        frame.Current = -1;
                        if (i >= 0 && !frame.Seen[i])
                        {
                            frame.Seen[i] = true;
                            frame.Current = i;
                        }
                        break;
                }
            }

            internal void PushRecord(RecordMapping record, object target, Action close)
            {
                _frames.Add(new Frame { Kind = Kind.Record, Target = target, Record = record, Close = close,
                                        Seen = new bool[record.Members.Length] });
            }

            internal void PushArray(IList items, Mapping element, Action close)
            {
                _frames.Add(new Frame { Kind = Kind.Array, Target = items, Element = element, Close = close });
            }

            internal void PushDictionary(IDictionary entries, Mapping element, Action close)
            {
                _frames.Add(new Frame { Kind = Kind.Dictionary, Target = entries, Element = element, Close = close });
            }

            internal void PushTree(Value container)
            {
                _frames.Add(new Frame { Kind = Kind.Tree, Target = container });
            }

            void OnValue(Event e)
            {
                try
                {
                    if (_frames.Count == 0)
                    {
                        // A document of just null is no record, unless the type gives null a meaning.
                        if (e.Type == Type.Null && !_root.TakesNull)
                        {
                            throw new DecodeError("expected " + _root.Expected + ", found null");
                        }
                        _root.Accept(this, _result, v => _result = v, e);
                        return;
                    }
                    Frame frame = _frames[_frames.Count - 1];
                    switch (frame.Kind)
                    {
                        case Kind.Record:
                            if (frame.Current < 0)
                            {
                                Skip(e);
                            }
                            else
                            {
                                RecordMember member = frame.Record.Members[frame.Current];
                                object target = frame.Target;
                                member.Mapping.Accept(this, member.Get(target), v => member.Set(target, v), e);
                            }
                            break;
                        case Kind.Array:
                        {
                            ++frame.Current;
                            IList items = (IList)frame.Target;
                            // The element is in its place before it is filled, so elements keep
                            // the document's order even when a container element closes later.
                            object element = frame.Element.NewElement();
                            int index = items.Add(element);
                            frame.Element.Accept(this, element, v => items[index] = v, e);
                            break;
                        }
                        case Kind.Dictionary:
                        {
                            if (frame.Key == null)
                            {
                                Skip(e);
                                break;
                            }
                            IDictionary entries = (IDictionary)frame.Target;
                            string key = frame.Key;
                            object entry = frame.Element.NewElement();
                            entries[key] = entry;
                            frame.Element.Accept(this, entry, v => entries[key] = v, e);
                            break;
                        }
                        case Kind.Tree:
                        {
                            Value container = (Value)frame.Target;
                            Value child = container.IsArray ? container.Push(new Value()) : container.Add(frame.Key, new Value());
                            TreeMapping.Fill(this, child, e);
                            break;
                        }
                        default:
                            Skip(e);
                            break;
                    }
                }
                catch (DecodeError error)
                {
                    string path = PathText();
                    if (path.Length == 0 || error.HasPosition) throw;
                    throw new DecodeError(path + ": " + error.Reason);
                }
            }

            void Skip(Event e)
            {
                if (e.Type == Type.Array || e.Type == Type.Object) _frames.Add(new Frame { Kind = Kind.Skip });
            }

            void Pop()
            {
                Frame frame = _frames[_frames.Count - 1];
                _frames.RemoveAt(_frames.Count - 1);
                if (frame.Close != null) frame.Close();
            }

            // Where the value being read sits, as "AssetsBundleMD5List[3].key".
            string PathText()
            {
                StringBuilder path = new StringBuilder();
                foreach (Frame frame in _frames)
                {
                    switch (frame.Kind)
                    {
                        case Kind.Record:
                            if (frame.Current >= 0)
                            {
                                if (path.Length > 0) path.Append('.');
                                path.Append(frame.Record.Members[frame.Current].Name);
                            }
                            break;
                        case Kind.Array:
                            path.Append('[').Append(frame.Current).Append(']');
                            break;
                        case Kind.Dictionary:
                            if (frame.Key != null)
                            {
                                if (path.Length > 0) path.Append('.');
                                path.Append(frame.Key);
                            }
                            break;
                        default:
                            // Trees and skipped members take any JSON, so no fault arises inside them.
                            return path.ToString();
                    }
                }
                return path.ToString();
            }
        }
    }
}
