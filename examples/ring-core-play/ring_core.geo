// A ring core of rectangular section around a straight bar that carries a
// current through an air box. Made into pre_geom.msh with Debian's gmsh:
//   gmsh -3 -format msh41 ring_core.geo -o pre_geom.msh
// The bar runs along x through the box (1 x 1 cm, its end face at x = 10 cm
// the electrode); the ring lies in the plane x = 5 cm around it: inner
// radius 1.5 cm, outer 2.5 cm, 1 cm thick along x.
// Physical tags: volume 1 the bar, 2 the air, 3 the ring; surface 7 the
// bar's end face at x = 10 cm, 20 the section face of the flux loop.
// Units: metres.
SetFactory("OpenCASCADE");

DefineConstant[ h_core = 0.0065, h_air = 0.02 ];

Box(1) = {0, 0, 0, 0.1, 0.1, 0.1};                    // air box
Box(2) = {0, 0.045, 0.045, 0.1, 0.01, 0.01};          // bar
Cylinder(3) = {0.045, 0.05, 0.05, 0.01, 0, 0, 0.025};  // ring, outer
Cylinder(4) = {0.045, 0.05, 0.05, 0.01, 0, 0, 0.015};  // ring, hole
ring() = BooleanDifference{ Volume{3}; Delete; }{ Volume{4}; Delete; };
// A face across the ring's section in the plane z = 5 cm, y > 5 cm: the
// flux loop runs along its rim.
Rectangle(100) = {0.045, 0.065, 0.05, 0.01, 0.01};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2, ring()}; Surface{100}; Delete; }

e = 1e-6;
bar() = Volume In BoundingBox{-e, 0.045 - e, 0.045 - e, 0.1 + e, 0.055 + e, 0.055 + e};
core() = Volume In BoundingBox{0.045 - e, 0.025 - e, 0.025 - e, 0.055 + e, 0.075 + e, 0.075 + e};
core() -= bar();
air() = Volume{:};
air() -= {bar(), core()};
end() = Surface In BoundingBox{0.1 - e, 0.045 - e, 0.045 - e, 0.1 + e, 0.055 + e, 0.055 + e};

Physical Volume(1) = {bar()};
Physical Volume(2) = {air()};
Physical Volume(3) = {core()};
section() = Surface In BoundingBox{0.045 - e, 0.065 - e, 0.05 - e, 0.055 + e, 0.075 + e, 0.05 + e};
Physical Surface(7) = {end()};
Physical Surface(20) = {section()};

MeshSize{ PointsOf{ Volume{:}; } } = h_air;
MeshSize{ PointsOf{ Volume{core()}; } } = h_core;
Mesh.MeshSizeExtendFromBoundary = 1;
Mesh.MeshSizeFromCurvature = 12;
