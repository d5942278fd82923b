"""Opens a time-series XDMF file with ParaView (pvbatch or pvpython) and
prints what it finds: one line "STEP time" per time step, then per step one
line "ARRAY cell|point name components tuples" for every array of every
block.

usage: pvbatch check_series.py FILE"""
import sys

from paraview import servermanager
from paraview.simple import OpenDataFile, UpdatePipeline

reader = OpenDataFile(sys.argv[1])
steps = reader.TimestepValues  # a single step comes as a number
times = [float(t) for t in steps] if hasattr(steps, "__iter__") else ([float(steps)] if steps is not None else [])
print("READER", reader.GetXMLName())
for t in times:
    print("STEP %.17g" % t)
    UpdatePipeline(time=t, proxy=reader)
    data = servermanager.Fetch(reader)
    blocks = []

    def walk(d):
        if d is None:
            return
        if d.IsA("vtkCompositeDataSet"):
            it = d.NewIterator()
            it.InitTraversal()
            while not it.IsDoneWithTraversal():
                walk(it.GetCurrentDataObject())
                it.GoToNextItem()
        else:
            blocks.append(d)

    walk(data)
    for b in blocks:
        print("BLOCK cells %d points %d" % (b.GetNumberOfCells(), b.GetNumberOfPoints()))
        for where, fields in (("cell", b.GetCellData()), ("point", b.GetPointData())):
            for i in range(fields.GetNumberOfArrays()):
                a = fields.GetArray(i)
                print("ARRAY %s %s %d %d" % (where, a.GetName(), a.GetNumberOfComponents(), a.GetNumberOfTuples()))
