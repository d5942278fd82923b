"""Opens time-series XDMF files with ParaView (pvbatch or pvpython) and
prints what it finds in each: a line "FILE path", one line "STEP time" per
time step, then per step one line "ARRAY cell|point name components tuples"
for every array of every block, followed for a one-component array by
"RANGE cell|point name min max".

usage: pvbatch check_series.py FILE [FILE ...]"""
import sys

from paraview import servermanager
from paraview.simple import Delete, OpenDataFile


def walk(d, blocks):
    if d is None:
        return
    if d.IsA("vtkCompositeDataSet"):
        it = d.NewIterator()
        it.InitTraversal()
        while not it.IsDoneWithTraversal():
            walk(it.GetCurrentDataObject(), blocks)
            it.GoToNextItem()
    else:
        blocks.append(d)


for name in sys.argv[1:]:
    print("FILE", name)
    reader = OpenDataFile(name)
    steps = reader.TimestepValues  # a single step comes as a number
    times = [float(t) for t in steps] if hasattr(steps, "__iter__") else ([float(steps)] if steps is not None else [])
    print("READER", reader.GetXMLName())
    for t in times:
        print("STEP %.17g" % t)
        # Not paraview.simple.UpdatePipeline, which takes a time of 0 for no
        # time: a series updated without a time is empty.
        reader.UpdatePipeline(t)
        blocks = []
        walk(servermanager.Fetch(reader), blocks)
        for b in blocks:
            print("BLOCK cells %d points %d" % (b.GetNumberOfCells(), b.GetNumberOfPoints()))
            for where, fields in (("cell", b.GetCellData()), ("point", b.GetPointData())):
                for i in range(fields.GetNumberOfArrays()):
                    a = fields.GetArray(i)
                    print("ARRAY %s %s %d %d" % (where, a.GetName(), a.GetNumberOfComponents(), a.GetNumberOfTuples()))
                    if a.GetNumberOfComponents() == 1 and a.GetNumberOfTuples() > 0:
                        low, high = a.GetRange()
                        print("RANGE %s %s %.9g %.9g" % (where, a.GetName(), low, high))
    Delete(reader)
