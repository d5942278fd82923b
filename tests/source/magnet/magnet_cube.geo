// A cube magnet of side 2a at the centre of an air box of side 2L, for the
// whole-job tests of uniformly magnetised magnets:
//   gmsh -3 -format msh41 -setnumber h 0.003 magnet_cube.geo -o pre_geom.msh
// Physical tags: volume 1 the magnet, 2 the air. Mesh size h in the box
// [-3a, 3a]^3 round the magnet, growing to h_far at the walls. Metres.
SetFactory("OpenCASCADE");
DefineConstant[ a = 0.01, L = 0.15, h = 0.003, h_far = 0.04 ];
Box(1) = {-a, -a, -a, 2 * a, 2 * a, 2 * a};
Box(2) = {-L, -L, -L, 2 * L, 2 * L, 2 * L};
BooleanFragments{ Volume{2}; Delete; }{ Volume{1}; Delete; }
e = 1e-7;
magnet() = Volume In BoundingBox{-a - e, -a - e, -a - e, a + e, a + e, a + e};
air() = Volume{:};
air() -= magnet();
Physical Volume(1) = {magnet()};
Physical Volume(2) = {air()};
Field[1] = Box;
Field[1].VIn = h;
Field[1].VOut = h_far;
Field[1].XMin = -3 * a; Field[1].XMax = 3 * a;
Field[1].YMin = -3 * a; Field[1].YMax = 3 * a;
Field[1].ZMin = -3 * a; Field[1].ZMax = 3 * a;
Field[1].Thickness = 0.06;
Background Field = 1;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
